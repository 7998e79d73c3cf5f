#include "app/ortak/sinirlar.h"

#include <sys/resource.h>

#include <algorithm>

#if defined(__APPLE__)
#include <sys/syslimits.h>
#endif

namespace ostrevo {

std::optional<DosyaSiniri> acik_dosya_sinirini_yukselt() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return std::nullopt;
  DosyaSiniri s{r.rlim_cur, r.rlim_cur};
  rlim_t hedef = r.rlim_max;
#if defined(__APPLE__)
  // macOS reports an unlimited hard limit but refuses a soft limit above OPEN_MAX.
  hedef = std::min<rlim_t>(hedef, OPEN_MAX);
#endif
  if (r.rlim_cur < hedef) {  // RLIM_INFINITY is the largest value
    r.rlim_cur = hedef;
    if (::setrlimit(RLIMIT_NOFILE, &r) != 0) return std::nullopt;
    s.sonra = r.rlim_cur;
  }
  return s;
}

}  // namespace ostrevo
