// The labelled spoken answers of tests/data/onay, for the tests that run them through the
// approval gate directly or through a whole session.
#pragma once

#include <string>
#include <vector>

namespace ostrevo::test {

struct EtiketliYanit {
  std::string anlam;  // what a Turkish speaker means: "onay" or one of the other readings
  std::string arac;   // the held tool the answer is to
  std::vector<std::string> parcalar;  // transcript pieces, as they came
  std::string satir;  // the corpus line, for messages
};

// One corpus file of the data folder's "onay" directory; a malformed line throws.
std::vector<EtiketliYanit> onay_derlemi(const std::string& dosya);

}  // namespace ostrevo::test
