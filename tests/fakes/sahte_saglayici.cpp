/*
 * Stands in for a model connection by keeping a queue of events and records of the calls made. The
 * test fills the queue, and sonraki_olay() hands it out while the provider is connected; sends and
 * tool answers are stored only in that same state and dropped otherwise. Nothing is locked, and a
 * new connection resets neither the records nor the queue.
 */
#include "tests/fakes/sahte_saglayici.h"

#include <stdexcept>

#include "tests/fakes/bekleyen_sira.h"

namespace ostrevo::test {

struct SahteSaglayici::Ic {
  BekleyenSira<saglayici::Olay> olaylar;
};

SahteSaglayici::SahteSaglayici(std::string ad, int giris_hz, int cikis_hz)
    : ic_(std::make_unique<Ic>()), ad_(std::move(ad)), giris_hz_(giris_hz), cikis_hz_(cikis_hz) {}
SahteSaglayici::~SahteSaglayici() = default;

void SahteSaglayici::olay_ekle(saglayici::Olay olay) { ic_->olaylar.ekle(std::move(olay)); }
void SahteSaglayici::olaylari_bitir() { ic_->olaylar.bitir(); }
void SahteSaglayici::hata_ver(std::string metin) { ic_->olaylar.hata_ver(std::move(metin)); }
void SahteSaglayici::gonderirken_kopsun(std::string gonderme_hatasi, std::string olay_hatasi) {
  kopma_.emplace(std::move(gonderme_hatasi), std::move(olay_hatasi));
}

asio::awaitable<void> SahteSaglayici::baglan(saglayici::OturumAyari ayar) {
  ayar_ = std::move(ayar);
  bagli_ = true;
  co_return;
}

asio::awaitable<void> SahteSaglayici::ayril() {
  bagli_ = false;
  ++ayril_sayisi_;
  co_return;
}

asio::awaitable<void> SahteSaglayici::ses_gonder(const saglayici::Pcm& pcm) {
  if (!bagli_) co_return;
  if (kopma_) {
    // The event queue gets its error before the send throws, so both sides learn of the break.
    // kopma_ stays set: later sends while connected fail too, and none of them is counted.
    ic_->olaylar.hata_ver(kopma_->second);
    throw std::runtime_error(kopma_->first);
  }
  ++gonder_sayisi_;
  gonderilen_bayt_ += pcm.size();
  if (kayit_tut_) gonderilen_.push_back(pcm);
  co_return;
}

asio::awaitable<void> SahteSaglayici::arac_yaniti(std::string cagri_id, std::string ad, Json sonuc) {
  if (!bagli_) co_return;
  arac_yanitlari_.push_back({std::move(cagri_id), std::move(ad), std::move(sonuc)});
  co_return;
}

asio::awaitable<std::optional<saglayici::Olay>> SahteSaglayici::sonraki_olay() {
  if (!bagli_) co_return std::nullopt;
  co_return co_await ic_->olaylar.al();
}

}  // namespace ostrevo::test
