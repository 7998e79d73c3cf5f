/*
 * Builds the macOS controls from AppleScript, run through osascript.
 */
#include "app/platform/denetim.h"

namespace ostrevo::platform {

Denetimler denetimler_sec(const OrtamOku&) { return applescript_denetimleri(osascript_calistirici()); }

}  // namespace ostrevo::platform
