// Script pieces for a fake OpenAI Realtime service (GA protocol) on top of SahteWsSunucu: compact
// JSON in text frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/ortak/json.h"
#include "tests/fakes/sahte_ws.h"

namespace ostrevo::sahte::openai {

asio::awaitable<void> gonder(WsUc uc, const Json& olay);

// The client's next message as JSON (nullopt at the end; text that is not JSON fails the script).
asio::awaitable<std::optional<Json>> al(WsUc uc);

// Sends session.created as the service does on connect, reads the client's session.update and
// answers session.updated; returns the update.
asio::awaitable<Json> oturumu_kur(WsUc uc);

// An audio delta under its GA name (or the beta name).
Json ses_delta(std::span<const std::uint8_t> pcm, bool beta = false);

}  // namespace ostrevo::sahte::openai
