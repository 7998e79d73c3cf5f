#include "app/platform/denetim.h"

namespace ostrevo::platform {

Denetimler denetimler_sec(const OrtamOku& ortam) { return linux_denetimleri(ortam, x11_pencereleri(ortam)); }

}  // namespace ostrevo::platform
