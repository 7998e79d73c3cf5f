// The reading of a spoken answer to a held operation: any transcript pieces, for any tool.
//
// Input: a byte choosing the held tool, then the pieces separated by 0x1F. Besides not failing, a
// refusal said after anything must still refuse.
#include <array>
#include <string>
#include <vector>

#include "app/core/onay_yaniti.h"
#include "tests/fuzz/ortak.h"

using namespace ostrevo;

namespace {

constexpr std::array<std::string_view, 5> ARACLAR = {"dosya_sil", "hatirla", "not_al", "muzik_kontrol", "bilinmeyen"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  static const bool hazir = (fuzz::hazirla(), true);
  (void)hazir;
  if (boyut == 0) return 0;
  const std::string_view arac = ARACLAR[veri[0] % ARACLAR.size()];
  std::string_view kalan = fuzz::metin(veri + 1, boyut - 1);
  std::vector<std::string> parcalar;
  for (;;) {
    const std::size_t b = kalan.find('\x1f');
    parcalar.emplace_back(kalan.substr(0, b));
    if (b == std::string_view::npos) break;
    kalan.remove_prefix(b + 1);
  }
  (void)onay_yaniti::oku(parcalar, arac);
  parcalar.emplace_back(" hayır.");
  const auto sonra = onay_yaniti::oku(parcalar, arac).anlam;
  fuzz::dogrula(sonra == onay_yaniti::Anlam::ret || sonra == onay_yaniti::Anlam::duzeltme,
                "bir yanıtın ardından söylenen 'hayır' reddetmedi");
  return 0;
}
