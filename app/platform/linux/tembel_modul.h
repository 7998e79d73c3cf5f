// Capture and windows for the modes that do not load the desktop module at start (--sunucu and
// --konsol with kip "mac" in a graphical session): the tools are offered, and the module is loaded
// on the first call that needs it. If it cannot be loaded, the log says why once and each call
// fails with the reason.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "app/config/ayarlar.h"
#include "app/platform/denetim.h"
#include "app/platform/ekran.h"

namespace ostrevo::platform {

// `yerler`: where to look for the module (see masaustu_modulu_yerleri); empty: where desktop mode
// looks, from the program's own path.

// Null outside a graphical session (no DISPLAY, no WAYLAND_DISPLAY).
std::shared_ptr<EkranYakalayici> tembel_ekran(const OrtamOku& ortam, std::vector<std::filesystem::path> yerler = {});
// Null outside an X11 session: Wayland lets no program reach other programs' windows.
std::shared_ptr<Pencereler> tembel_pencereler(const OrtamOku& ortam,
                                              std::vector<std::filesystem::path> yerler = {});

}  // namespace ostrevo::platform
