#include "app/platform/betik.h"

namespace ostrevo::platform {

// No scripting of calendar and reminder applications is common to Linux desktops.
std::shared_ptr<BetikCalistirici> betik_sec(const OrtamOku&) { return nullptr; }

}  // namespace ostrevo::platform
