#include "app/platform/denetim.h"

#include "app/platform/linux/masaustu_modulu.h"
#include "app/platform/linux/tembel_modul.h"

namespace ostrevo::platform {

// The windows are the desktop module's. Desktop mode has loaded it; the other modes load it when the
// windows are first asked for (see tembel_modul.h).
std::shared_ptr<Pencereler> x11_pencereleri(const OrtamOku& ortam) {
  const MasaustuModulu* modul = masaustu_modulu();
  if (!modul) return tembel_pencereler(ortam);
  const auto ekran = x11_oturumu(ortam);
  return modul && ekran ? modul->pencereler(*ekran) : nullptr;
}

Denetimler denetimler_sec(const OrtamOku& ortam) { return linux_denetimleri(ortam, x11_pencereleri(ortam)); }

}  // namespace ostrevo::platform
