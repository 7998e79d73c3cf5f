#include "app/platform/linux/masaustu_modulu.h"

#include <dlfcn.h>

#include <mutex>

#include "app/platform/komut.h"

// OSTREVO_MODUL_DIZINI: the installed module's folder, relative to the prefix unless absolute
// (CMake's CMAKE_INSTALL_LIBDIR/ostrevo).

namespace ostrevo::platform {

namespace fs = std::filesystem;

namespace {

// What the module links beyond the program's own libraries, as Debian and Ubuntu name them;
// installing them all brings whatever they depend on.
constexpr const char* KITAPLIK_PAKETLERI = "libgtk-3-0 libayatana-appindicator3-1 libnotify4 libx11-6 libxrandr2";

std::mutex kilit;
const MasaustuModulu* yuklenen = nullptr;

std::variant<const MasaustuModulu*, std::string> ac(const fs::path& dosya) {
  // RTLD_NOW: a missing symbol is found here, not at the first click. Never closed: GTK and GLib
  // cannot be unloaded.
  void* kutuphane = ::dlopen(dosya.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!kutuphane) {
    const char* hata = ::dlerror();
    return modul_yukleme_nedeni(hata ? hata : "bilinmeyen hata");
  }
  using Giris = const MasaustuModulu* (*)();
  auto giris = reinterpret_cast<Giris>(::dlsym(kutuphane, MASAUSTU_MODULU_GIRISI));
  if (!giris) return dosya.string() + " bir Ostrevo masaüstü modülü değil.";
  const MasaustuModulu* modul = giris();
  if (!modul || modul->surum != MASAUSTU_MODULU_SURUMU) {
    return "Masaüstü modülü (" + dosya.string() + ") bu programla aynı sürümden değil; ikisini birlikte kur.";
  }
  return modul;
}

}  // namespace

std::vector<fs::path> masaustu_modulu_yerleri(const fs::path& program) {
  const fs::path klasor = program.parent_path();
  const fs::path kurulu = fs::path(OSTREVO_MODUL_DIZINI);
  // An absolute libdir is where it is; a relative one hangs below the prefix.
  const fs::path kurulu_klasor = kurulu.is_absolute() ? kurulu : klasor.parent_path() / kurulu;
  return {klasor / MASAUSTU_MODULU_DOSYASI, kurulu_klasor / MASAUSTU_MODULU_DOSYASI};
}

std::string modul_yukleme_nedeni(const std::string& yukleyici_hatasi) {
  // The loader names a missing library as "<name>: cannot open shared object file: ...".
  const std::string eksik_isareti = ": cannot open shared object file";
  const auto konum = yukleyici_hatasi.find(eksik_isareti);
  if (konum != std::string::npos && konum > 0) {
    return "Masaüstü modülü yüklenemedi: gereken kitaplık bulunamadı: " + yukleyici_hatasi.substr(0, konum) +
           ". Masaüstü kitaplıklarını kur (Debian/Ubuntu): sudo apt install " + KITAPLIK_PAKETLERI;
  }
  return "Masaüstü modülü yüklenemedi: " + yukleyici_hatasi;
}

std::variant<const MasaustuModulu*, std::string> masaustu_modulunu_bul(const std::vector<fs::path>& yerler) {
  std::string bakilan;
  for (const auto& yer : yerler) {
    std::error_code hk;
    if (fs::is_regular_file(yer, hk)) return ac(yer);
    bakilan += (bakilan.empty() ? "" : ", ") + yer.string();
  }
  return std::string("Masaüstü modülü (") + MASAUSTU_MODULU_DOSYASI + ") bulunamadı; bakılan yerler: " + bakilan +
         ". Masaüstü kipi için Ostrevo'nun masaüstü bileşenini kur.";
}

std::optional<std::string> masaustu_modulunu_yukle(const std::vector<fs::path>& yerler) {
  std::lock_guard k(kilit);
  if (yuklenen) return std::nullopt;
  auto sonuc = masaustu_modulunu_bul(yerler);
  if (auto* neden = std::get_if<std::string>(&sonuc)) return *neden;
  yuklenen = std::get<const MasaustuModulu*>(sonuc);
  return std::nullopt;
}

const MasaustuModulu* masaustu_modulu() {
  std::lock_guard k(kilit);
  return yuklenen;
}

std::optional<std::string> x11_oturumu(const OrtamOku& ortam) {
  if (wayland_oturumu(ortam) || !ortamda_var(ortam, "DISPLAY")) return std::nullopt;
  return ortam("DISPLAY");
}

bool wayland_oturumu(const OrtamOku& ortam) { return ortamda_var(ortam, "WAYLAND_DISPLAY"); }

}  // namespace ostrevo::platform
