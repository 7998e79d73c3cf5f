// What every fuzz target shares: quiet logging that still formats each line, a scratch folder on a
// memory file system, and a check that ends the run the way libFuzzer records as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace ostrevo::fuzz {

// Called once per process before the first input: log lines go to a sink that drops them (the
// formatting still runs, so a bad argument shows up), the process's scratch folder is made.
void hazirla();

// This process's empty-at-start scratch folder, removed at exit.
const std::filesystem::path& gecici_dizin();

// Replaces the file's content (the folder is created when missing).
void dosyaya_yaz(const std::filesystem::path& yol, std::string_view icerik);

std::string_view metin(const std::uint8_t* veri, std::size_t boyut);

// A broken promise of the code under test: prints why and aborts, which libFuzzer keeps as a crash.
[[noreturn]] void ihlal(std::string_view neden);
inline void dogrula(bool kosul, std::string_view neden) {
  if (!kosul) ihlal(neden);
}

}  // namespace ostrevo::fuzz
