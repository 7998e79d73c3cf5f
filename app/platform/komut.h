// Finding outside programs. Platform implementations run commands by name through the process
// runner; this tells at start whether a command is there at all, so a facility whose program is
// missing is left out instead of failing on every call.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/config/ayarlar.h"

namespace ostrevo::platform {

// The first executable file named `ad` in the folders of PATH (as the environment gives it).
std::optional<std::filesystem::path> komut_bul(std::string_view ad, const OrtamOku& ortam);

// Whether the variable is set to something other than empty text.
bool ortamda_var(const OrtamOku& ortam, const std::string& ad);

// The user's home folder: HOME when set, else the account's entry. Throws std::runtime_error when
// neither gives one.
std::filesystem::path ev_klasoru(const OrtamOku& ortam);

}  // namespace ostrevo::platform
