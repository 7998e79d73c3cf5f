/*
 * Answers its lookups through the environment reader the caller passes in; only the home folder
 * also falls back on the account database.
 */
#include "app/platform/komut.h"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

namespace ostrevo::platform {

std::optional<std::filesystem::path> komut_bul(std::string_view ad, const OrtamOku& ortam) {
  // A slash would make the name a path of its own, and an absolute one would replace the folder it
  // is joined to.
  if (ad.empty() || ad.find('/') != std::string_view::npos) return std::nullopt;
  auto yol = ortam("PATH");
  if (!yol) return std::nullopt;
  std::string_view kalan = *yol;
  while (true) {
    auto iki_nokta = kalan.find(':');
    std::string_view klasor = kalan.substr(0, iki_nokta);
    // An empty entry means the working folder, which a started program must not depend on.
    if (!klasor.empty()) {
      std::filesystem::path aday = std::filesystem::path(klasor) / ad;
      std::error_code hata;
      // A directory can pass the X_OK check too, hence the file test first; an entry that cannot
      // be examined counts as no match.
      if (std::filesystem::is_regular_file(aday, hata) && ::access(aday.c_str(), X_OK) == 0) return aday;
    }
    // Must come before the skip below: npos + 1 wraps to 0, so the last entry would be tried
    // forever.
    if (iki_nokta == std::string_view::npos) break;
    kalan.remove_prefix(iki_nokta + 1);
  }
  return std::nullopt;
}

bool ortamda_var(const OrtamOku& ortam, const std::string& ad) {
  auto d = ortam(ad);
  return d && !d->empty();
}

std::filesystem::path ev_klasoru(const OrtamOku& ortam) {
  if (auto ev = ortam("HOME"); ev && !ev->empty()) return *ev;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  throw std::runtime_error("Ev klasörü bulunamadı.");
}

}  // namespace ostrevo::platform
