#include "app/platform/denetim.h"

#include "app/platform/linux/masaustu_modulu.h"

namespace ostrevo::platform {

// The windows are the desktop module's: without it (every mode but the desktop) there are none.
std::shared_ptr<Pencereler> x11_pencereleri(const OrtamOku& ortam) {
  const MasaustuModulu* modul = masaustu_modulu();
  const auto ekran = x11_oturumu(ortam);
  return modul && ekran ? modul->pencereler(*ekran) : nullptr;
}

Denetimler denetimler_sec(const OrtamOku& ortam) { return linux_denetimleri(ortam, x11_pencereleri(ortam)); }

}  // namespace ostrevo::platform
