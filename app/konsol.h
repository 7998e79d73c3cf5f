// The terminal run mode: the phone server and one local session on the computer's own microphone
// and speaker, side by side on one loop on the calling thread.
#pragma once

#include "app/web/sunucu.h"

namespace ostrevo {

// Returns the exit status: 0 after Ctrl+C (the local session writes its records first), non-zero
// when the microphone or the server cannot start.
int konsol_kipini_calistir(web::SunucuAyari sunucu_ayari, web::OturumFabrikasi fabrika);

}  // namespace ostrevo
