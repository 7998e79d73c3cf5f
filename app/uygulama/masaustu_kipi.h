// The desktop run mode: the tray or menu-bar application with this system's parts.
#pragma once

#include "app/web/sunucu.h"

namespace ostrevo::uygulama {

// Runs the application on the calling (main) thread until the user quits; the phone server runs
// on the application's background loop with `telefon` for each phone. Returns the exit status:
// 1, with a Turkish message on the error stream, where there is no desktop to show it on.
int masaustu_kipini_calistir(web::SunucuAyari sunucu_ayari, web::OturumFabrikasi telefon);

}  // namespace ostrevo::uygulama
