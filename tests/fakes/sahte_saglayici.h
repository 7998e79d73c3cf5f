// An in-memory scripted provider: the test pushes the model's events (and can end the sequence or
// fail the connection with an error text) and reads back the connection request, the microphone
// chunks, the tool answers and the close. Use on the loop's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/saglayici/temel.h"

namespace ostrevo::test {

namespace asio = boost::asio;

struct AracYaniti {
  std::string cagri_id;
  std::string ad;
  Json sonuc;
};

class SahteSaglayici : public saglayici::Saglayici {
 public:
  SahteSaglayici(std::string ad, int giris_hz, int cikis_hz);
  ~SahteSaglayici() override;
  static std::unique_ptr<SahteSaglayici> gemini() { return std::make_unique<SahteSaglayici>("gemini", 16000, 24000); }
  static std::unique_ptr<SahteSaglayici> openai() { return std::make_unique<SahteSaglayici>("openai", 24000, 24000); }

  std::string_view ad() const override { return ad_; }
  int giris_hz() const override { return giris_hz_; }
  int cikis_hz() const override { return cikis_hz_; }

  // Script.
  void olay_ekle(saglayici::Olay olay);
  void olaylari_bitir();
  // The connection fails with this text once the queued events are taken.
  void hata_ver(std::string metin);
  // The connection breaks at the next microphone send: the send fails with the first text and the
  // events, once taken, with the second (both tasks see the break, the microphone first).
  void gonderirken_kopsun(std::string gonderme_hatasi, std::string olay_hatasi);
  // Off: sent chunks are only counted (long benchmarks).
  void kayit_tut(bool tut) { kayit_tut_ = tut; }

  // Records.
  const std::optional<saglayici::OturumAyari>& ayar() const { return ayar_; }
  bool bagli() const { return bagli_; }
  int ayril_sayisi() const { return ayril_sayisi_; }
  const std::vector<saglayici::Pcm>& gonderilen() const { return gonderilen_; }
  std::size_t gonder_sayisi() const { return gonder_sayisi_; }
  std::size_t gonderilen_bayt() const { return gonderilen_bayt_; }
  const std::vector<AracYaniti>& arac_yanitlari() const { return arac_yanitlari_; }

  asio::awaitable<void> baglan(saglayici::OturumAyari ayar) override;
  asio::awaitable<void> ayril() override;
  asio::awaitable<void> ses_gonder(const saglayici::Pcm& pcm) override;
  asio::awaitable<void> arac_yaniti(std::string cagri_id, std::string ad, Json sonuc) override;
  asio::awaitable<std::optional<saglayici::Olay>> sonraki_olay() override;

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
  std::string ad_;
  int giris_hz_;
  int cikis_hz_;
  bool bagli_ = false;
  bool kayit_tut_ = true;
  std::optional<std::pair<std::string, std::string>> kopma_;
  int ayril_sayisi_ = 0;
  std::optional<saglayici::OturumAyari> ayar_;
  std::vector<saglayici::Pcm> gonderilen_;
  std::size_t gonder_sayisi_ = 0;
  std::size_t gonderilen_bayt_ = 0;
  std::vector<AracYaniti> arac_yanitlari_;
};

}  // namespace ostrevo::test
