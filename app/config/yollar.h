// Finding the program's directories (the rule behind yollar()), kept apart for tests.
#pragma once

#include <filesystem>

#include "app/config/ayarlar.h"

namespace ostrevo {

// Where the program's resources and data are, for the program at `calistirilabilir`: an installed
// program (<prefix>/bin beside <prefix>/share/ostrevo, or a macOS bundle) reads its resources from
// there and keeps its data in the user's folders ($XDG_DATA_HOME/ostrevo, or ~/.local/share/ostrevo;
// ~/Library/Application Support/Ostrevo on a Mac); anything else runs from the source tree
// `kaynak_dizin` and keeps its data there. OSTREVO_VERI_DIZIN, when set, is the data folder.
Yollar yollari_bul(const std::filesystem::path& calistirilabilir, const std::filesystem::path& kaynak_dizin,
                   const OrtamOku& ortam);

}  // namespace ostrevo
