// The providers' fast path for audio frames. Almost every frame a realtime service sends is a few
// kB of base64 speech in a few dozen bytes of structure; building a JSON tree for it costs more
// than everything else on the path together. These readers take the audio straight out of the
// frame (one validating pass, decoded into the chunk's own buffer) and answer "not mine" for any
// frame of another shape, which then goes through the providers' ordinary JSON mapping. They
// never decide anything that mapping would decide differently.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/saglayici/temel.h"

namespace ostrevo::saglayici {

namespace ses_okuyucu {

// A Gemini message holding nothing but serverContent with modelTurn audio: its chunks in order
// (none when the content has no audio). nullopt: any other message, or anything unusual in this
// one; the JSON mapping handles it.
std::optional<std::vector<SesParcasi>> gemini(const std::string& veri);

// An OpenAI audio delta event: its chunk (nullopt inside when the delta is empty). nullopt: any
// other event, or anything unusual in this one.
std::optional<std::optional<SesParcasi>> openai(const std::string& veri);

}  // namespace ses_okuyucu

}  // namespace ostrevo::saglayici
