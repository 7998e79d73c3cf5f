// A scripted audio transport: the test feeds 16 kHz microphone chunks (and can end the input) and
// reads back what the session played, flushed and closed. Use on the loop's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/baglam.h"

namespace ostrevo::test {

class SahteTasima : public Tasima {
 public:
  explicit SahteTasima(std::string kaynak = std::string(KAYNAK_YEREL));
  ~SahteTasima() override;

  std::string kaynak() const override { return kaynak_; }
  void kaynak_ayarla(std::string kaynak) { kaynak_ = std::move(kaynak); }

  // Script.
  void ekle(std::vector<std::uint8_t> parca);
  void girdiyi_bitir();
  // kapat() waits this long before it returns (a slow device or socket).
  void kapat_gecikmesi(int ms) { kapat_gecikme_ms_ = ms; }
  // Off: played chunks are only counted (long benchmarks).
  void kayit_tut(bool tut) { kayit_tut_ = tut; }

  // Records.
  // Fed chunks the session has not read yet.
  std::size_t okunmamis() const;
  const std::vector<std::vector<std::uint8_t>>& gonderilen() const { return gonderilen_; }
  std::size_t gonder_sayisi() const { return gonder_sayisi_; }
  int temizle_sayisi() const { return temizle_sayisi_; }
  int kapat_sayisi() const { return kapat_sayisi_; }
  // Played chunks since the last flush, as the speaker would still hold them.
  std::size_t kuyrukta() const { return kuyrukta_; }
  // What the session showed beside the audio while the transport was open, in order.
  const std::vector<OturumBildirimi>& bildirimler() const { return bildirimler_; }
  // The reason the session gave when it ended the transport (nothing: a plain kapat()).
  std::optional<KapanisNedeni> kapanis_nedeni() const { return kapanis_nedeni_; }

  asio::awaitable<std::optional<std::vector<std::uint8_t>>> al() override;
  asio::awaitable<void> gonder(std::vector<std::uint8_t> pcm) override;
  asio::awaitable<void> temizle() override;
  asio::awaitable<void> kapat() override;
  asio::awaitable<void> bildir(OturumBildirimi bildirim) override;
  asio::awaitable<void> bitir(KapanisNedeni neden) override;

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
  std::string kaynak_;
  bool kapandi_ = false;
  bool kayit_tut_ = true;
  int kapat_gecikme_ms_ = 0;
  std::vector<std::vector<std::uint8_t>> gonderilen_;
  std::vector<OturumBildirimi> bildirimler_;
  std::size_t gonder_sayisi_ = 0;
  std::size_t kuyrukta_ = 0;
  int temizle_sayisi_ = 0;
  int kapat_sayisi_ = 0;
  std::optional<KapanisNedeni> kapanis_nedeni_;
};

}  // namespace ostrevo::test
