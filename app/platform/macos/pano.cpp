/*
 * Serves the macOS clipboard with pbpaste and pbcopy.
 */
#include "app/platform/pano.h"

namespace ostrevo::platform {

std::shared_ptr<Pano> pano_sec(const OrtamOku&) { return komut_panosu({"pbpaste"}, {"pbcopy"}); }

}  // namespace ostrevo::platform
