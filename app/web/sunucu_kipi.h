// The phone-server-only run mode: the server alone on one loop on the calling thread.
#pragma once

#include "app/web/sunucu.h"

namespace ostrevo::web {

// Serves until SIGINT or SIGTERM, then shuts down cleanly (sessions write their records) and
// returns 0. When the server cannot listen, the reason goes to stderr and the result is 1.
// A second signal during the shutdown stops the loop at once.
int sunucu_kipini_calistir(SunucuAyari ayar, OturumFabrikasi fabrika);

// The same with the address, port, token and folder from the settings.
int sunucu_kipini_calistir(OturumFabrikasi fabrika);

}  // namespace ostrevo::web
