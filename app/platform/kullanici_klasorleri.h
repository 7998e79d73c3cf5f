// The user's own folders: the home folder and the top-level folders the desktop gives names to
// (Desktop, Documents, Downloads…, and their localized XDG names from user-dirs.dirs).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/config/ayarlar.h"

namespace ostrevo::platform {

// One XDG user folder ("DESKTOP", "DOCUMENTS", …) as user-dirs.dirs names it, or nothing.
std::optional<std::filesystem::path> xdg_kullanici_klasoru(const OrtamOku& ortam, const std::string& ad);

// The filesystem root, the home folder and its user folders (English names and XDG ones): what a
// tool never moves to the trash, however the request was worded.
std::vector<std::filesystem::path> silinmez_klasorler(const OrtamOku& ortam);

}  // namespace ostrevo::platform
