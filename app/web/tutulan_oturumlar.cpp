#include "app/web/tutulan_oturumlar.h"

#include <algorithm>

#include "app/ortak/kodlama.h"

namespace ostrevo::web {

namespace {
// 192 bits: guessing is hopeless even with the token.
std::string yeni_anahtar() { return kodlama::base64_url(kodlama::rastgele_bayt(24)); }
}  // namespace

std::string TutulanOturumlar::ekle(const std::shared_ptr<TutulanBaglanti>& baglanti) {
  std::erase_if(kayitlar_, [](const Kayit& k) { return k.baglanti.expired(); });
  auto anahtar = yeni_anahtar();
  kayitlar_.push_back({anahtar, baglanti});
  return anahtar;
}

std::optional<TutulanOturumlar::Devir> TutulanOturumlar::devral(std::string_view anahtar) {
  if (anahtar.empty()) return std::nullopt;
  // Every key is compared, so the time does not tell how many there are before the right one.
  Kayit* bulunan = nullptr;
  for (auto& k : kayitlar_) {
    if (kodlama::sabit_zamanda_esit(k.anahtar, anahtar)) bulunan = &k;
  }
  if (!bulunan) return std::nullopt;
  auto b = bulunan->baglanti.lock();
  if (!b || !b->acik()) return std::nullopt;
  bulunan->anahtar = yeni_anahtar();
  return Devir{std::move(b), bulunan->anahtar};
}

void TutulanOturumlar::sil(const TutulanBaglanti* baglanti) {
  std::erase_if(kayitlar_, [&](const Kayit& k) {
    auto b = k.baglanti.lock();
    return !b || b.get() == baglanti;
  });
}

}  // namespace ostrevo::web
