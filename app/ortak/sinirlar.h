// Process limits the program adjusts for itself at start.
#pragma once

#include <cstdint>
#include <optional>

namespace ostrevo {

struct DosyaSiniri {
  std::uint64_t once = 0;
  std::uint64_t sonra = 0;
};

// Raises the soft limit of open descriptors to the hard limit: the default soft limit (often
// 1024) runs out long before memory does when many phones or idle connections are open. nullopt
// when the limit cannot be read or raised; the old limit then stays.
std::optional<DosyaSiniri> acik_dosya_sinirini_yukselt();

}  // namespace ostrevo
