// The desktop run mode: the tray or menu-bar application with this system's parts.
#pragma once

#include <optional>
#include <string>

#include "app/web/sunucu.h"

namespace ostrevo::uygulama {

#if defined(__linux__)
// Before the tools are loaded: a desktop session and the desktop module, whose facilities the
// platform layer then offers. nullopt when ready, else the Turkish reason (what is missing, and
// the modes that run without it).
std::optional<std::string> masaustu_kipini_hazirla();
#endif

// Runs the application on the calling (main) thread until the user quits; the phone server runs
// on the application's background loop with `telefon` for each phone. Returns the exit status:
// 1, with a Turkish message on the error stream, where there is no desktop to show it on.
int masaustu_kipini_calistir(web::SunucuAyari sunucu_ayari, web::OturumFabrikasi telefon);

}  // namespace ostrevo::uygulama
