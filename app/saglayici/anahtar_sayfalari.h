// Where a user gets each provider's API key; shown in the messages about a missing key.
#pragma once

namespace ostrevo {

inline constexpr const char* GEMINI_ANAHTAR_SAYFASI = "https://aistudio.google.com/apikey";
inline constexpr const char* OPENAI_ANAHTAR_SAYFASI = "https://platform.openai.com/api-keys";

}  // namespace ostrevo
