// The short line the phone page shows while a tool runs.
#pragma once

#include <string>
#include <string_view>

namespace ostrevo::web {

// "Takvime bakılıyor…" for takvim_gunluk; a tool without its own text is named by its words.
std::string arac_metni(std::string_view arac);

}  // namespace ostrevo::web
