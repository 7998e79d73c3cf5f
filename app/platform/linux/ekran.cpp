#include "app/platform/ekran.h"

#include "app/platform/komut.h"
#include "app/platform/kullanici_klasorleri.h"
#include "app/platform/linux/masaustu_modulu.h"
#include "app/platform/linux/tembel_modul.h"

namespace ostrevo::platform {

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
  if (auto yol = xdg_kullanici_klasoru(ortam, "DESKTOP")) return *yol;
  return ev_klasoru(ortam) / "Desktop";
}

}  // namespace ostrevo::platform
