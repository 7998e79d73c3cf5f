// Which part of an X screen is "the screen" when several monitors make it up.
#pragma once

#include <vector>

namespace ostrevo::platform {

struct EkranAlani {
  int x = 0, y = 0, genislik = 0, yukseklik = 0;
  bool birincil = false;
  bool operator==(const EkranAlani&) const = default;
};

// The primary monitor, else the one holding the origin, else the first, cut to the root window;
// the whole root window when there is no monitor or nothing of it is left.
EkranAlani ana_ekran_alani(const std::vector<EkranAlani>& monitorler, int kok_genislik, int kok_yukseklik);

}  // namespace ostrevo::platform
