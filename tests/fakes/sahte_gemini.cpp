/*
 * Plays the service's side of a Gemini Live conversation for test scripts. Incoming frames are
 * parsed by al and outgoing ones written by gonder, while the remaining builders only make message
 * bodies for a script to send. The setup exchange goes through both, and a script runs it before
 * reading anything else from the client.
 */
#include "tests/fakes/sahte_gemini.h"

#include <stdexcept>

#include "app/ortak/kodlama.h"

namespace ostrevo::sahte::gemini {

asio::awaitable<void> gonder(WsUc uc, const Json& mesaj) {
  co_await uc.gonder(mesaj.dump(2) + "\n", false);
}

asio::awaitable<std::optional<Json>> al(WsUc uc) {
  auto m = co_await uc.al();
  if (!m) co_return std::nullopt;
  auto j = json::coz(m->veri);
  if (!j) throw std::runtime_error("sahte Gemini: istemci JSON olmayan ileti gönderdi");
  co_return j;
}

asio::awaitable<Json> kurulumu_tamamla(WsUc uc) {
  auto j = co_await al(uc);
  // A connection that ended and a first message without "setup" both fail the script here.
  if (!j || !j->contains("setup")) throw std::runtime_error("sahte Gemini: ilk ileti setup değil");
  co_await gonder(uc, Json{{"setupComplete", Json::object()}});
  co_return (*j)["setup"];
}

Json ses(std::span<const std::uint8_t> pcm) {
  // Indexing creates the missing nested objects on the way down.
  Json parca = Json::object();
  parca["inlineData"]["mimeType"] = "audio/pcm;rate=24000";
  parca["inlineData"]["data"] = kodlama::base64(pcm);
  Json m = Json::object();
  m["serverContent"]["modelTurn"]["parts"] = Json::array({parca});
  return m;
}

Json goaway(const std::string& kalan) {
  Json m = Json::object();
  m["goAway"]["timeLeft"] = kalan;
  return m;
}

Json devam_guncellemesi(const std::string& anahtar, bool devam_edilebilir) {
  Json m = Json::object();
  m["sessionResumptionUpdate"]["newHandle"] = anahtar;
  m["sessionResumptionUpdate"]["resumable"] = devam_edilebilir;
  return m;
}

}  // namespace ostrevo::sahte::gemini
