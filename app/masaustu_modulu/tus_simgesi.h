// The X keysym of a hotkey's key: the X11 grab looks its keycode up, and the portal names it by the
// keysym's name.
#pragma once

#include "app/masaustu/kisayol.h"

namespace ostrevo::masaustu {

// 0 (NoSymbol) when the key has no keysym.
unsigned long tus_simgesi(const Kisayol& kisayol);

}  // namespace ostrevo::masaustu
