// The Gemini Live provider: one WebSocket to the Live API, setup first, then realtime audio up and
// server content down. It keeps the session-resumption handle across connections of one object.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/saglayici/ses_okuyucu.h"
#include "app/saglayici/temel.h"
#include "app/saglayici/ws_baglanti.h"

namespace ostrevo::saglayici {

inline constexpr std::string_view GEMINI_VARSAYILAN_MODEL = "gemini-3.1-flash-live-preview";
inline constexpr std::string_view GEMINI_TABAN_URL = "https://generativelanguage.googleapis.com";

// Ping every 15 s, 60 s for the pong (pongs have been seen half a minute late), 16 MiB messages.
ws::Secenekler gemini_baglanti_secenekleri();

class GeminiSaglayici final : public Saglayici {
 public:
  // An empty key throws SaglayiciHatasi. taban_url is the service's address (https becomes wss);
  // baglanti carries the keep-alive and limits (the key header is added here).
  explicit GeminiSaglayici(std::string anahtar, std::string model = "",
                           std::string taban_url = std::string(GEMINI_TABAN_URL),
                           ws::Secenekler baglanti = gemini_baglanti_secenekleri());

  std::string_view ad() const override { return "gemini"; }
  int giris_hz() const override { return 16000; }
  int cikis_hz() const override { return 24000; }

  // Sends the setup and returns once setupComplete has arrived.
  asio::awaitable<void> baglan(OturumAyari ayar) override;
  asio::awaitable<void> ayril() override;
  asio::awaitable<void> ses_gonder(const Pcm& pcm) override;
  asio::awaitable<void> arac_yaniti(std::string cagri_id, std::string ad, Json sonuc) override;
  // Never yields Kapandi: the end of the connection is an exception (ws::BaglantiHatasi) whose
  // text carries the close code and reason, and "GoAway" when the service announced the end.
  asio::awaitable<std::optional<Olay>> sonraki_olay() override;
  bool baglanti_acik() const override { return baglanti_ && baglanti_->acik(); }
  bool yenilenebilir() const override { return yenilenebilir_; }
  bool devam_edebilir() const override { return !devam_anahtari_.empty(); }
  void devami_unut() override { devam_anahtari_.clear(); }

  // The setup message for a request.
  Json yapilandirma(const OturumAyari& ayar) const;
  // Keeps a new resumption handle from one server message.
  void devam_anahtarini_yakala(const Json& mesaj);
  const std::string& devam_anahtari() const { return devam_anahtari_; }
  // Events of one server message, in the order interruption, user words, assistant words, audio,
  // tool calls. Parts without audio yield nothing.
  static std::vector<Olay> cevir(const Json& mesaj);
  // The Live endpoint under the base address.
  std::string uc_nokta() const;

 private:
  // Takes in one server message; true for setupComplete.
  bool isle(const std::string& veri);
  // Notes how the connection ended (for yenilenebilir) and gives the error to raise.
  ws::BaglantiHatasi bitis_hatasi(const std::string& neden, int kod);
  // Sends on the open connection; a failure is noted as the connection's end.
  asio::awaitable<void> yolla(std::string mesaj);

  std::string anahtar_;
  std::string model_;
  std::string taban_url_;
  ws::Secenekler secenekler_;
  std::optional<ws::Baglanti> baglanti_;
  std::deque<Olay> bekleyen_;
  std::string devam_anahtari_;
  bool goaway_ = false;
  bool yenilenebilir_ = false;
};

}  // namespace ostrevo::saglayici
