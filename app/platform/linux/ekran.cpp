#include "app/platform/ekran.h"

#include <fstream>
#include <sstream>

#include "app/platform/komut.h"
#include "app/platform/linux/masaustu_modulu.h"
#include "app/platform/linux/tembel_modul.h"

namespace ostrevo::platform {

namespace {

// The value of one line `XDG_<AD>_DIR="..."` of user-dirs.dirs: "$HOME/..." or an absolute path.
std::optional<std::filesystem::path> xdg_klasoru(const std::string& icerik, const std::string& ad,
                                                 const std::filesystem::path& ev) {
  std::istringstream satirlar(icerik);
  const std::string bas = "XDG_" + ad + "_DIR=\"";
  for (std::string satir; std::getline(satirlar, satir);) {
    if (!satir.starts_with(bas) || satir.size() < bas.size() + 1 || satir.back() != '"') continue;
    std::string deger = satir.substr(bas.size(), satir.size() - bas.size() - 1);
    if (deger == "$HOME") return ev;
    if (deger.starts_with("$HOME/")) return ev / deger.substr(6);
    if (deger.starts_with("/")) return std::filesystem::path(deger);
  }
  return std::nullopt;
}

}  // namespace

// Capture is the desktop module's. Desktop mode has loaded it; the other modes load it on the first
// capture (see tembel_modul.h). An X11 session is read from the X server; a Wayland session only
// lets the desktop portal take the picture.
std::shared_ptr<EkranYakalayici> ekran_sec(const OrtamOku& ortam) {
  const MasaustuModulu* modul = masaustu_modulu();
  if (!modul) return tembel_ekran(ortam);
  if (const auto ekran = x11_oturumu(ortam)) return modul->ekran(*ekran);
  return wayland_oturumu(ortam) ? modul->portal_ekrani() : nullptr;
}

// The XDG desktop folder as the user configured it, else "Desktop" in the home folder.
std::filesystem::path masaustu_klasoru(const OrtamOku& ortam) {
  const std::filesystem::path ev = ev_klasoru(ortam);
  auto yapilandirma = ortam("XDG_CONFIG_HOME");
  const std::filesystem::path klasor =
      yapilandirma && yapilandirma->starts_with("/") ? std::filesystem::path(*yapilandirma) : ev / ".config";
  std::ifstream f(klasor / "user-dirs.dirs");
  if (f) {
    std::stringstream s;
    s << f.rdbuf();
    if (auto yol = xdg_klasoru(s.str(), "DESKTOP", ev)) return *yol;
  }
  return ev / "Desktop";
}

}  // namespace ostrevo::platform
