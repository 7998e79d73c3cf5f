// The program's secrets stay inside the process: once the settings are read, the secret variables
// leave its environment (a child reading /proc/<parent>/environ, or inheriting it, finds none), and
// the process is made non-dumpable with no core file, so neither another program of the same user
// (a debugger, /proc/<pid>/mem or environ) nor a crash dump reaches them.
#pragma once

#include <string>
#include <vector>

namespace ostrevo {

// The environment variable that keeps the process dumpable and lets it write core files, for
// debugging: OSTREVO_HATA_AYIKLAMA=1.
inline constexpr const char* HATA_AYIKLAMA_DEGISKENI = "OSTREVO_HATA_AYIKLAMA";

// The environment variables of the secret settings (ZEVRIN_GEMINI_API_KEY, …).
std::vector<std::string> gizli_ortam_degiskenleri();

// Call once at start, after the settings were loaded and before any thread or child starts.
void sureci_koru();

}  // namespace ostrevo
