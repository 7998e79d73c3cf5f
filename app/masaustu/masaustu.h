// The desktop parts of the system the program was built for, made from the settings. The
// application and the command line use only these and the interfaces they return.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/config/ayarlar.h"
#include "app/masaustu/dinleyici.h"
#include "app/masaustu/izinler.h"

namespace ostrevo::masaustu {

// Wake-word listeners for the setting `uyandirma_sozcugu`, recognising on this machine only.
DinleyiciYap uyandirma_yapici(const Ayarlar& ayarlar);

// The global hotkey for a hotkey text such as "<alt>+<cmd>+j".
std::unique_ptr<Dinleyici> kisayol_dinleyici(const std::string& kisayol, std::function<void()> geri_cagri);

// The speech-recognition permission of the wake word: the status (3 granted, −1 unreadable) and
// the request, which waits at most `zaman_asimi` for the user's answer.
int konusma_yetki_durumu(const Ayarlar& ayarlar);
bool konusma_yetki_iste(const Ayarlar& ayarlar, std::chrono::duration<double> zaman_asimi);

#if defined(__APPLE__)
// Whether this process may ask for speech recognition at all: only an application bundle whose
// Info.plist has the usage text. Elsewhere konusma_yetki_iste answers false without asking.
bool konusma_izni_sorulabilir();
#endif

std::shared_ptr<Izinler> izinler_sec(const Ayarlar& ayarlar);

}  // namespace ostrevo::masaustu
