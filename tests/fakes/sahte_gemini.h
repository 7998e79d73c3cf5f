// Script pieces for a fake Gemini Live service on top of SahteWsSunucu: messages go out the way
// the service sends them (pretty-printed JSON in binary frames).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/ortak/json.h"
#include "tests/fakes/sahte_ws.h"

namespace ostrevo::sahte::gemini {

asio::awaitable<void> gonder(WsUc uc, const Json& mesaj);

// The client's next message as JSON (nullopt at the end; text that is not JSON fails the script).
asio::awaitable<std::optional<Json>> al(WsUc uc);

// Reads the setup message and answers setupComplete; returns the setup (its "setup" member).
asio::awaitable<Json> kurulumu_tamamla(WsUc uc);

// serverContent with one 24 kHz audio part.
Json ses(std::span<const std::uint8_t> pcm);
Json goaway(const std::string& kalan = "50s");
Json devam_guncellemesi(const std::string& anahtar, bool devam_edilebilir);

}  // namespace ostrevo::sahte::gemini
