/*
 * Gives the fuzz targets their one-time set-up, their scratch files and their way to stop on a
 * broken promise. The scratch folder and the silent log sink are built on first use behind
 * function-local statics, so calling hazirla for each input costs next to nothing after the first.
 * A write that fails throws; a broken promise aborts.
 */
#include "tests/fuzz/ortak.h"

#include <spdlog/sinks/null_sink.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/ortak/gunluk.h"

namespace ostrevo::fuzz {
namespace fs = std::filesystem;

namespace {

fs::path dizin_yap() {
  std::error_code hk;
  // A memory file system keeps the per-input writes cheap.
  fs::path kok = fs::is_directory("/dev/shm", hk) ? fs::path("/dev/shm") : fs::temp_directory_path();
  // The process id keeps parallel fuzzing processes apart. Ids are reused, so a folder left under
  // the same name is cleared first.
  fs::path d = kok / ("ostrevo-fuzz-" + std::to_string(::getpid()));
  fs::remove_all(d, hk);
  fs::create_directories(d);
  return d;
}

}  // namespace

const fs::path& gecici_dizin() {
  static const fs::path d = dizin_yap();
  return d;
}

void hazirla() {
  static const bool bir_kez = [] {
    auto bos = std::make_shared<spdlog::sinks::null_sink_mt>();
    bos->set_formatter(gunluk_bicimi());
    gunluk_hedefleri({bos}, spdlog::level::trace);
    gecici_dizin();
    // Registered after the folder's path exists, so it runs before that path is destroyed.
    std::atexit([] {
      std::error_code hk;
      fs::remove_all(gecici_dizin(), hk);
    });
    return true;
  }();
  (void)bir_kez;
}

void dosyaya_yaz(const fs::path& yol, std::string_view icerik) {
  fs::create_directories(yol.parent_path());
  std::ofstream d(yol, std::ios::binary | std::ios::trunc);
  d.write(icerik.data(), static_cast<std::streamsize>(icerik.size()));
  if (!d) throw std::runtime_error("fuzz: yazılamadı: " + yol.string());
}

std::string_view metin(const std::uint8_t* veri, std::size_t boyut) {
  return {reinterpret_cast<const char*>(veri), boyut};
}

void ihlal(std::string_view neden) {
  // A string_view need not end in NUL, so its length is passed as the precision.
  std::fprintf(stderr, "fuzz: söz bozuldu: %.*s\n", static_cast<int>(neden.size()), neden.data());
  std::abort();
}

}  // namespace ostrevo::fuzz
