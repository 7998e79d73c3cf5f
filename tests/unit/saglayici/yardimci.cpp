/*
 * Joins a file name onto the realtime directory of the test data.
 */
#include "tests/unit/saglayici/yardimci.h"
#include "tests/fakes/yollar.h"

namespace ostrevo::test {

std::filesystem::path kayit(const std::string& ad) {
  return std::filesystem::path(ostrevo::test::test_veri_dizini()) / "realtime" / ad;
}

}  // namespace ostrevo::test
