/*
 * Wraps a WebSocket script's sends and reads in JSON and plays the opening exchange of a realtime
 * session; a client that breaks the exchange makes the script throw.
 */
#include "tests/fakes/sahte_openai.h"

#include <stdexcept>

#include "app/ortak/kodlama.h"

namespace ostrevo::sahte::openai {

asio::awaitable<void> gonder(WsUc uc, const Json& olay) { co_await uc.gonder(olay.dump()); }

asio::awaitable<std::optional<Json>> al(WsUc uc) {
  auto m = co_await uc.al();
  if (!m) co_return std::nullopt;
  auto j = json::coz(m->veri);
  if (!j) throw std::runtime_error("sahte OpenAI: istemci JSON olmayan ileti gönderdi");
  co_return j;
}

asio::awaitable<Json> oturumu_kur(WsUc uc) {
  Json oturum = Json::object();
  oturum["type"] = "realtime";
  oturum["object"] = "realtime.session";
  oturum["id"] = "sess_sahte";
  co_await gonder(uc, Json{{"type", "session.created"}, {"event_id", "event_1"}, {"session", oturum}});
  auto j = co_await al(uc);
  // A connection that ends before the update fails the script as well, so the caller doesn't have
  // to handle an empty result.
  if (!j || json::metin_al(*j, "type", "") != "session.update") {
    throw std::runtime_error("sahte OpenAI: ilk ileti session.update değil");
  }
  // The same session object goes out again: the client's settings are not merged into it.
  co_await gonder(uc, Json{{"type", "session.updated"}, {"event_id", "event_2"}, {"session", oturum}});
  co_return *j;
}

Json ses_delta(std::span<const std::uint8_t> pcm, bool beta) {
  Json m = Json::object();
  m["type"] = beta ? "response.audio.delta" : "response.output_audio.delta";
  m["response_id"] = "resp_1";
  m["delta"] = kodlama::base64(pcm);
  return m;
}

}  // namespace ostrevo::sahte::openai
