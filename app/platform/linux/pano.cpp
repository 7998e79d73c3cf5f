#include "app/platform/komut.h"
#include "app/platform/linux/masaustu_modulu.h"
#include "app/platform/pano.h"

namespace ostrevo::platform {

// The session's own display server decides: wl-clipboard under Wayland, xclip under X11 (also
// the fallback under XWayland when wl-clipboard is not installed). No display: no clipboard.
std::shared_ptr<Pano> pano_sec(const OrtamOku& ortam) {
  if (wayland_oturumu(ortam) && komut_bul("wl-paste", ortam) && komut_bul("wl-copy", ortam)) {
    return komut_panosu({"wl-paste", "--no-newline"}, {"wl-copy"});
  }
  if (ortamda_var(ortam, "DISPLAY") && komut_bul("xclip", ortam)) {
    return komut_panosu({"xclip", "-selection", "clipboard", "-o"}, {"xclip", "-selection", "clipboard", "-i"});
  }
  return nullptr;
}

}  // namespace ostrevo::platform
