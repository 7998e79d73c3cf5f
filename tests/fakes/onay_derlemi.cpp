/*
 * Reads a corpus file line by line into labelled answers. The first two tabs cut off the label and
 * the tool, and the rest of the line is split at '|' into pieces. A file that cannot be opened
 * throws, as does a line with fewer than two tabs.
 */
#include "tests/fakes/onay_derlemi.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "tests/fakes/yollar.h"

namespace ostrevo::test {

namespace {

// Pieces are separated by '|'; the spaces inside each are kept.
std::vector<std::string> parcalara_bol(std::string_view s) {
  std::vector<std::string> parcalar;
  for (;;) {
    const std::size_t b = s.find('|');
    parcalar.emplace_back(s.substr(0, b));
    // The last piece runs to the end, so "a||b" gives "a", "" and "b", and empty text gives one
    // empty piece.
    if (b == std::string_view::npos) return parcalar;
    s.remove_prefix(b + 1);
  }
}

}  // namespace

std::vector<EtiketliYanit> onay_derlemi(const std::string& dosya) {
  const auto yol = std::filesystem::path(test_veri_dizini()) / "onay" / dosya;
  std::ifstream f(yol);
  if (!f) throw std::runtime_error("derlem açılamadı: " + yol.string());
  std::vector<EtiketliYanit> yanitlar;
  for (std::string satir; std::getline(f, satir);) {
    if (satir.empty() || satir.front() == '#') continue;
    const std::size_t t1 = satir.find('\t');
    // A missing first tab carries npos into t2, so the one check below covers both tabs.
    const std::size_t t2 = t1 == std::string::npos ? t1 : satir.find('\t', t1 + 1);
    if (t2 == std::string::npos) throw std::runtime_error(dosya + ": bozuk satır: " + satir);
    yanitlar.push_back({satir.substr(0, t1), satir.substr(t1 + 1, t2 - t1 - 1),
                        parcalara_bol(std::string_view(satir).substr(t2 + 1)), satir});
  }
  return yanitlar;
}

}  // namespace ostrevo::test
