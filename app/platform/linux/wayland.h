// What a Wayland session offers the desktop facilities, worded once for the log and the permissions
// report. Capture and the hotkey go through the desktop portal where the desktop has it; windows of
// other programs are out of reach there, so their tools are left out.
#pragma once

#include <optional>
#include <string>

#include "app/config/ayarlar.h"

namespace ostrevo::platform {

struct WaylandOlanagi {
  bool var = false;
  std::string aciklama;  // Turkish: how it is done, or why it cannot be and what to do
};

struct WaylandOlanaklari {
  WaylandOlanagi ekran, kisayol, pencereler;
};

// nullopt outside a Wayland session. Asks the loaded desktop module whether the session bus's
// portal offers capture and shortcuts (a round trip each); without the module neither counts.
std::optional<WaylandOlanaklari> wayland_olanaklari(const OrtamOku& ortam);

// Why the hotkey is not global in a Wayland session whose desktop offers no shortcuts, and what
// is left (the X11 grab through XWayland when there is an X display).
std::string kisayol_portali_yok(const OrtamOku& ortam);

// Why the window tools are missing in a Wayland session.
inline constexpr const char* WAYLAND_PENCERE_NEDENI =
    "Wayland başka uygulamaların pencerelerini listelemeye ve kapatmaya izin vermiyor; pencere araçları yalnızca "
    "X11 oturumunda var.";

}  // namespace ostrevo::platform
