// Whether the desktop portal answers on the session bus, and which of the parts the tools use it
// offers. Asked through gdbus or busctl, so the program itself loads no D-Bus library for a report.
#pragma once

#include <chrono>

#include "app/config/ayarlar.h"

namespace ostrevo::masaustu {

struct PortalDurumu {
  enum class Tur {
    yoklanamadi,  // neither gdbus nor busctl is installed
    veri_yolu_yok,  // no session bus to ask (no DBUS_SESSION_BUS_ADDRESS, no $XDG_RUNTIME_DIR/bus)
    yanitsiz,     // the bus has no portal, or it did not answer within the limit
    var,
  };
  Tur tur = Tur::yoklanamadi;
  bool ekran_goruntusu = false;  // org.freedesktop.portal.Screenshot
  bool kisayol = false;          // org.freedesktop.portal.GlobalShortcuts
};

// Blocking, at most `sure`. Asking may start the portal service: the bus starts it on demand.
PortalDurumu portal_yokla(const OrtamOku& ortam, std::chrono::milliseconds sure);

}  // namespace ostrevo::masaustu
