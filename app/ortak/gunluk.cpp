#include "app/ortak/gunluk.h"
#include "app/ortak/gunluk_akisi.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace ostrevo {
namespace {

// spdlog's own level names are "info"/"warning" in lower case and "warn"; ours are the
// upper-case names padded to seven characters.
class SeviyeBayragi final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& kayit, const std::tm&, spdlog::memory_buf_t& hedef) override {
    std::string_view ad = "INFO";
    switch (kayit.level) {
      case spdlog::level::trace:
      case spdlog::level::debug: ad = "DEBUG"; break;
      case spdlog::level::info: ad = "INFO"; break;
      case spdlog::level::warn: ad = "WARNING"; break;
      case spdlog::level::err: ad = "ERROR"; break;
      case spdlog::level::critical: ad = "CRITICAL"; break;
      default: break;
    }
    hedef.append(ad.data(), ad.data() + ad.size());
    for (std::size_t i = ad.size(); i < 7; ++i) hedef.push_back(' ');
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<SeviyeBayragi>(); }
};

// Logger names are padded to 18 but never cut.
class AdBayragi final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& kayit, const std::tm&, spdlog::memory_buf_t& hedef) override {
    auto ad = kayit.logger_name;
    hedef.append(ad.data(), ad.data() + ad.size());
    for (std::size_t i = ad.size(); i < 18; ++i) hedef.push_back(' ');
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<AdBayragi>(); }
};

// The syslog priority of a level, as the journal reads it from the start of a line ("<4>").
class OncelikBayragi final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& kayit, const std::tm&, spdlog::memory_buf_t& hedef) override {
    char oncelik = '6';
    switch (kayit.level) {
      case spdlog::level::trace:
      case spdlog::level::debug: oncelik = '7'; break;
      case spdlog::level::warn: oncelik = '4'; break;
      case spdlog::level::err: oncelik = '3'; break;
      case spdlog::level::critical: oncelik = '2'; break;
      default: break;
    }
    const char metin[] = {'<', oncelik, '>'};
    hedef.append(metin, metin + sizeof(metin));
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<OncelikBayragi>(); }
};

// Standard error when the journal reads it: the journal stamps the time itself and takes the
// priority from the prefix, so the lines carry no time of their own. Whatever formatter the
// loggers hand out, this one keeps its own.
class GunlukAkisi final : public spdlog::sinks::stderr_sink_mt {
 public:
  GunlukAkisi() { spdlog::sinks::stderr_sink_mt::set_formatter(gunluk_akisi_bicimi()); }
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

struct Kayitci {
  std::mutex kilit;
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggerlar;
  std::vector<spdlog::sink_ptr> hedefler;
  spdlog::level::level_enum seviye = spdlog::level::info;
  bool kuruldu = false;
};

Kayitci& kayitci() {
  static Kayitci k;
  return k;
}

}  // namespace

std::unique_ptr<spdlog::formatter> gunluk_bicimi() {
  auto f = std::make_unique<spdlog::pattern_formatter>();
  f->add_flag<SeviyeBayragi>('L').add_flag<AdBayragi>('N').set_pattern("%H:%M:%S %L %N %v");
  return f;
}

std::unique_ptr<spdlog::formatter> gunluk_akisi_bicimi() {
  auto f = std::make_unique<spdlog::pattern_formatter>();
  f->add_flag<OncelikBayragi>('P').add_flag<AdBayragi>('N').set_pattern("%P%N %v");
  return f;
}

bool gunluge_bagli(const char* journal_stream, int fd) {
  if (!journal_stream) return false;
  unsigned long long aygit = 0, dugum = 0;
  char fazla = 0;
  if (std::sscanf(journal_stream, "%llu:%llu%c", &aygit, &dugum, &fazla) != 2) return false;
  struct stat bilgi {};
  if (::fstat(fd, &bilgi) != 0) return false;
  return static_cast<unsigned long long>(bilgi.st_dev) == aygit && static_cast<unsigned long long>(bilgi.st_ino) == dugum;
}

spdlog::sink_ptr konsol_hedefi() {
  if (gunluge_bagli(std::getenv("JOURNAL_STREAM"), STDERR_FILENO)) return std::make_shared<GunlukAkisi>();
  return std::make_shared<spdlog::sinks::stderr_sink_mt>();
}

spdlog::logger& log(const std::string& ad) {
  auto& k = kayitci();
  std::lock_guard kilit(k.kilit);
  if (!k.kuruldu) {
    // Before logging is set up, messages still reach the console in the project's form.
    auto konsol = konsol_hedefi();
    konsol->set_formatter(gunluk_bicimi());
    k.hedefler = {konsol};
    k.kuruldu = true;
  }
  auto it = k.loggerlar.find(ad);
  if (it != k.loggerlar.end()) return *it->second;
  auto l = std::make_shared<spdlog::logger>(ad, k.hedefler.begin(), k.hedefler.end());
  l->set_level(k.seviye);
  l->flush_on(spdlog::level::debug);
  k.loggerlar.emplace(ad, l);
  return *l;
}

void gunluk_hedefleri(std::vector<spdlog::sink_ptr> hedefler, spdlog::level::level_enum seviye) {
  auto& k = kayitci();
  std::lock_guard kilit(k.kilit);
  for (auto& h : hedefler) h->set_formatter(gunluk_bicimi());
  k.hedefler = std::move(hedefler);
  k.seviye = seviye;
  k.kuruldu = true;
  for (auto& [ad, l] : k.loggerlar) {
    l->sinks() = k.hedefler;
    l->set_level(seviye);
  }
}

}  // namespace ostrevo
