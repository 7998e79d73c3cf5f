// The text messages the phone page gets beside the audio: one JSON object each, told apart by
// "type". The page ignores types it does not know, so a page older than a message keeps working.
#pragma once

#include <string>

#include "app/core/oturum_bildirimi.h"

namespace ostrevo::web {

std::string telefon_mesaji(const OturumBildirimi& bildirim);

}  // namespace ostrevo::web
