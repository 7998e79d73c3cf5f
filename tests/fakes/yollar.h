// Where this build's test data and its program are. Only yollar.cpp is compiled with
// those absolute paths, so no other file's compiler-cache key depends on where the clone lives.
#pragma once

#include <string>

namespace ostrevo::test {

std::string test_veri_dizini();
std::string ostrevo_ikilisi();

}  // namespace ostrevo::test
