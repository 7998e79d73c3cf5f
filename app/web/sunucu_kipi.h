// The phone-server-only run mode: the server alone on one loop on the calling thread.
#pragma once

#include <chrono>

#include "app/ortak/kesme.h"
#include "app/web/sunucu.h"

namespace ostrevo::web {

// Serves until SIGINT or SIGTERM, then shuts down in order and returns 0: every session writes its
// archive record, and its slow closing steps get `kapanis_payi` before they are dropped. When the
// server cannot listen, the reason goes to stderr and the result is 1. A second signal during the
// shutdown stops the loop at once and gives 1.
int sunucu_kipini_calistir(SunucuAyari ayar, OturumFabrikasi fabrika,
                           std::chrono::milliseconds kapanis_payi = KAPANIS_PAYI);

// The same with the address, port, token and folder from the settings.
int sunucu_kipini_calistir(OturumFabrikasi fabrika);

}  // namespace ostrevo::web
