// The text messages the phone page gets beside the audio: one JSON object each, told apart by
// "type". The page ignores types it does not know, so a page older than a message keeps working.
#pragma once

#include <string>
#include <string_view>

#include "app/core/oturum_bildirimi.h"

namespace ostrevo::web {

std::string telefon_mesaji(const OturumBildirimi& bildirim);

// The first message on every phone WebSocket while sessions are held after a drop: whether it
// continues a held session (devam) and the key for picking it up after the next drop.
std::string oturum_mesaji(std::string_view anahtar, bool devam);

}  // namespace ostrevo::web
