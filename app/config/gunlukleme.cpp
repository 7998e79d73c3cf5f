#include "app/config/gunlukleme.h"

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <system_error>

#include "app/config/ayarlar.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/gunluk_akisi.h"

namespace ostrevo {
namespace fs = std::filesystem;

namespace {

// The log is the user's alone: created 0600, and one left wider by an earlier version (or an
// umask) is narrowed when we open it. Close-on-exec: a child process we start (a tool's command,
// a shell) never keeps the log open, nor writes into it.
std::FILE* sona_ekle(const fs::path& yol) {
  const int fd = ::open(yol.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  ::fchmod(fd, 0600);
  std::FILE* f = ::fdopen(fd, "a");
  if (!f) ::close(fd);
  return f;
}


// Rolls over before a record would push the file past the limit; the old files shift up by one
// (".1" is the newest) and the oldest falls off. spdlog's own rotating sink names its copies
// "ostrevo.1.log", which is not the form our users and tools expect.
class DonenDosya final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  DonenDosya(fs::path yol, std::size_t en_fazla, int yedek)
      : yol_(std::move(yol)), en_fazla_(en_fazla), yedek_(yedek) {
    std::error_code hk;
    for (int i = 1; i <= yedek_; ++i) {
      if (fs::exists(kopya(i), hk)) fs::permissions(kopya(i), fs::perms::owner_read | fs::perms::owner_write,
                                                    fs::perm_options::replace, hk);
    }
    ac();
  }
  ~DonenDosya() override {
    if (dosya_) std::fclose(dosya_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& kayit) override {
    spdlog::memory_buf_t satir;
    formatter_->format(kayit, satir);
    if (boyut_ > 0 && boyut_ + satir.size() > en_fazla_) dondur();
    if (!dosya_) return;
    boyut_ += std::fwrite(satir.data(), 1, satir.size(), dosya_);
  }
  void flush_() override {
    if (dosya_) std::fflush(dosya_);
  }

 private:
  void ac() {
    dosya_ = sona_ekle(yol_);
    if (!dosya_) throw std::system_error(errno, std::generic_category(), "günlük dosyası açılamadı");
    std::fseek(dosya_, 0, SEEK_END);
    boyut_ = static_cast<std::size_t>(std::ftell(dosya_));
  }

  fs::path kopya(int i) const {
    fs::path p = yol_;
    p += "." + std::to_string(i);
    return p;
  }

  void dondur() {
    std::fclose(dosya_);
    dosya_ = nullptr;
    std::error_code hk;
    fs::remove(kopya(yedek_), hk);
    for (int i = yedek_ - 1; i >= 1; --i) {
      if (fs::exists(kopya(i), hk)) fs::rename(kopya(i), kopya(i + 1), hk);
    }
    fs::rename(yol_, kopya(1), hk);
    dosya_ = sona_ekle(yol_);
    boyut_ = 0;
  }

  fs::path yol_;
  std::size_t en_fazla_;
  int yedek_;
  std::FILE* dosya_ = nullptr;
  std::size_t boyut_ = 0;
};

}  // namespace

void gunluk_klasoru_hazirla(const fs::path& klasor) {
  fs::create_directories(klasor);
  fs::permissions(klasor, fs::perms::owner_all, fs::perm_options::replace);
}

spdlog::sink_ptr donen_dosya_hedefi(const fs::path& yol, std::size_t en_fazla, int yedek) {
  return std::make_shared<DonenDosya>(yol, en_fazla, yedek);
}

void dosyaya_hata_yaz(const std::string& kaynak, const std::string& metin) {
  try {
    gunluk_klasoru_hazirla(yollar().log_dir());
    spdlog::logger kayit(kaynak, donen_dosya_hedefi(yollar().log_dir() / "ostrevo.log", 2000000, 3));
    kayit.error("{}", metin);
    kayit.flush();
  } catch (const std::exception&) {
    // No data directory to write in: standard error and the dialog still tell the user.
  }
}

void gunlukleme_kur(bool ayrintili) {
  auto seviye = ayrintili ? spdlog::level::debug : spdlog::level::info;
  auto konsol = konsol_hedefi();
  gunluk_hedefleri({konsol}, seviye);

  // The first load of the settings happens before the file is attached, so its warnings reach
  // the console only.
  settings();

  try {
    gunluk_klasoru_hazirla(yollar().log_dir());
    auto dosya = donen_dosya_hedefi(yollar().log_dir() / "ostrevo.log", 2000000, 3);
    gunluk_hedefleri({konsol, dosya}, seviye);
  } catch (const std::exception&) {
    // No file logging when the data directory cannot be used; the console still works.
  }
}

}  // namespace ostrevo
