#include "tests/unit/saglayici/yardimci.h"

namespace ostrevo::test {

std::filesystem::path kayit(const std::string& ad) {
  return std::filesystem::path(OSTREVO_TEST_VERI_DIZIN) / "realtime" / ad;
}

}  // namespace ostrevo::test
