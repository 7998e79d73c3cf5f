/*
 * Runs scripts through osascript on macOS, whatever the environment holds.
 */
#include "app/platform/betik.h"

namespace ostrevo::platform {

std::shared_ptr<BetikCalistirici> betik_sec(const OrtamOku&) { return osascript_calistirici(); }

}  // namespace ostrevo::platform
