/*
 * Narrows a list of monitor rectangles to one by successive fallbacks and clips it to the root
 * window, so a non-empty root never yields an empty area.
 */
#include "app/masaustu_modulu/ekran_alani.h"

#include <algorithm>

namespace ostrevo::platform {

EkranAlani ana_ekran_alani(const std::vector<EkranAlani>& monitorler, int kok_genislik, int kok_yukseklik) {
  const EkranAlani kok{0, 0, kok_genislik, kok_yukseklik, false};
  const auto bul = [&](auto kosul) { return std::find_if(monitorler.begin(), monitorler.end(), kosul); };
  auto m = bul([](const EkranAlani& a) { return a.birincil; });
  if (m == monitorler.end()) {
    m = bul([](const EkranAlani& a) { return a.x <= 0 && a.y <= 0 && a.x + a.genislik > 0 && a.y + a.yukseklik > 0; });
  }
  if (m == monitorler.end()) m = monitorler.begin();
  if (m == monitorler.end()) return kok;
  const int x0 = std::max(m->x, 0), y0 = std::max(m->y, 0);
  // Both edges are clipped before the size is taken: x 1920 with width 1280 on a 2560-wide root
  // gives 1920 to 2560, width 640.
  const int x1 = std::min(m->x + m->genislik, kok_genislik), y1 = std::min(m->y + m->yukseklik, kok_yukseklik);
  if (x1 <= x0 || y1 <= y0) return kok;
  return {x0, y0, x1 - x0, y1 - y0, m->birincil};
}

}  // namespace ostrevo::platform
