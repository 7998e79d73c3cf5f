// The OpenAI Realtime provider, speaking the GA protocol (the older beta protocol is refused by the
// service); server events are read under both their GA and their beta names.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/saglayici/ses_okuyucu.h"
#include "app/saglayici/temel.h"
#include "app/saglayici/ws_baglanti.h"

namespace ostrevo::saglayici {

inline constexpr std::string_view OPENAI_VARSAYILAN_MODEL = "gpt-realtime";
inline constexpr std::string_view OPENAI_REALTIME_URL = "wss://api.openai.com/v1/realtime";

// Ping every 20 s, 10 s for the pong, 16 MiB messages.
ws::Secenekler openai_baglanti_secenekleri();

// A declaration's parameter schema in the lower-case JSON Schema form the service wants ("OBJECT"
// -> "object", nested properties and items too); anything but an object gives {}.
Json semayi_cevir(const Json& sema);

class OpenAISaglayici final : public Saglayici {
 public:
  // An empty key throws SaglayiciHatasi. realtime_url is the endpoint without the model query.
  explicit OpenAISaglayici(std::string anahtar, std::string model = "",
                           std::string realtime_url = std::string(OPENAI_REALTIME_URL),
                           ws::Secenekler baglanti = openai_baglanti_secenekleri());

  std::string_view ad() const override { return "openai"; }
  int giris_hz() const override { return 24000; }
  int cikis_hz() const override { return 24000; }

  // Opens the connection and sends session.update.
  asio::awaitable<void> baglan(OturumAyari ayar) override;
  asio::awaitable<void> ayril() override;
  asio::awaitable<void> ses_gonder(const Pcm& pcm) override;
  // The result goes out as a function_call_output item, then response.create. ad is not sent.
  asio::awaitable<void> arac_yaniti(std::string cagri_id, std::string ad, Json sonuc) override;
  // When the connection ends (close frame or failure): exactly one Kapandi, then nullopt.
  asio::awaitable<std::optional<Olay>> sonraki_olay() override;
  // devam_edebilir stays false: the service keeps nothing between connections.
  bool baglanti_acik() const override { return baglanti_ && baglanti_->acik(); }
  bool yenilenebilir() const override { return yenilenebilir_; }

  // The session.update message for a request.
  Json oturum_ayari(const OturumAyari& ayar) const;
  // The shared event of one server event, if any.
  static std::optional<Olay> cevir(const Json& olay);
  // Endpoint with "?model=" (not percent-encoded).
  std::string adres(const std::string& model) const;

 private:
  std::string anahtar_;
  std::string model_;
  std::string realtime_url_;
  ws::Secenekler secenekler_;
  std::optional<ws::Baglanti> baglanti_;
  bool bitti_ = false;
  bool yenilenebilir_ = false;
  // Sends on the open connection; a failure is noted as the connection's end.
  asio::awaitable<void> yolla(std::string mesaj);
};

}  // namespace ostrevo::saglayici
