/*
 * Resolves user folders from the home folder and the desktop's user-dirs.dirs, and joins them into
 * a list that can hold a path twice, for example when DESKTOP still points at Desktop.
 */
#include "app/platform/kullanici_klasorleri.h"

#include <fstream>
#include <sstream>

#include "app/platform/komut.h"

namespace ostrevo::platform {

namespace fs = std::filesystem;

std::optional<fs::path> xdg_kullanici_klasoru(const OrtamOku& ortam, const std::string& ad) {
  const fs::path ev = ev_klasoru(ortam);
  auto yapilandirma = ortam("XDG_CONFIG_HOME");
  const fs::path klasor = yapilandirma && yapilandirma->starts_with("/") ? fs::path(*yapilandirma) : ev / ".config";
  std::ifstream f(klasor / "user-dirs.dirs");
  // Lines `XDG_<AD>_DIR="..."`: "$HOME/..." or an absolute path.
  const std::string bas = "XDG_" + ad + "_DIR=\"";
  for (std::string satir; std::getline(f, satir);) {
    // The length test keeps the opening quote from passing as the closing one: for a line that
    // ends right there, the length computed below would wrap around.
    if (!satir.starts_with(bas) || satir.size() < bas.size() + 1 || satir.back() != '"') continue;
    std::string deger = satir.substr(bas.size(), satir.size() - bas.size() - 1);
    if (deger == "$HOME") return ev;
    // Position 6 is past the slash; a remainder starting with a slash would replace the home
    // folder in the join.
    if (deger.starts_with("$HOME/")) return ev / deger.substr(6);
    if (deger.starts_with("/")) return fs::path(deger);
  }
  return std::nullopt;
}

std::vector<fs::path> silinmez_klasorler(const OrtamOku& ortam) {
  std::vector<fs::path> l{"/"};
  fs::path ev;
  try {
    ev = ev_klasoru(ortam);
  } catch (const std::exception&) {
    // Without a home the XDG lookup would throw as well, so the root alone is returned.
    return l;
  }
  l.push_back(ev);
  for (const char* ad : {"Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos"}) l.push_back(ev / ad);
  for (const char* xdg : {"DESKTOP", "DOCUMENTS", "DOWNLOAD", "PICTURES", "MUSIC", "VIDEOS", "TEMPLATES", "PUBLICSHARE"}) {
    if (auto k = xdg_kullanici_klasoru(ortam, xdg)) l.push_back(*k);
  }
  return l;
}

}  // namespace ostrevo::platform
