// Wall-clock helpers. Local times are written without a zone.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace ostrevo::zaman {

// Seconds since the epoch, with fraction.
double simdi();

// An injectable clock: components that judge ages take one so tests need not wait.
using Saat = std::function<double()>;
Saat sistem_saati();
// Seconds of a steady clock from an arbitrary start: for ages and order, which a step of the wall
// clock must not change.
Saat tekduze_saat();

// Local time formats of a moment given in epoch seconds.
std::string yerel_iso(double epoch);          // YYYY-MM-DDTHH:MM:SS
std::string yerel_tarih(double epoch);        // YYYY-MM-DD
std::string yerel_saat(double epoch);         // HH:MM:SS
// strftime-style format of the local time.
std::string yerel_bicim(double epoch, const char* bicim);
// Parses YYYY-MM-DDTHH:MM:SS (optionally with a fraction; "T" or a space; or the date alone, as
// its midnight) as local time into epoch seconds; NaN when the text is not such a time.
double yerel_iso_coz(const std::string& metin);

}  // namespace ostrevo::zaman
