/*
 * Turns two path macros set by the build into strings.
 */
#include "tests/fakes/yollar.h"

namespace ostrevo::test {

std::string test_veri_dizini() { return OSTREVO_TEST_VERI_DIZIN; }
std::string ostrevo_ikilisi() { return OSTREVO_IKILI; }

}  // namespace ostrevo::test
