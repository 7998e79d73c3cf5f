#include "app/ortak/gunluk.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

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

spdlog::logger& log(const std::string& ad) {
  auto& k = kayitci();
  std::lock_guard kilit(k.kilit);
  if (!k.kuruldu) {
    // Before logging is set up, messages still reach the console in the project's form.
    auto konsol = std::make_shared<spdlog::sinks::stderr_sink_mt>();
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
