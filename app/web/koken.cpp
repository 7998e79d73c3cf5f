/*
 * Decides whether a WebSocket request's Origin is acceptable by reducing both sides to one
 * comparable key. An unusable Origin yields an empty key and is refused before any comparison.
 */
#include "app/web/koken.h"

#include <algorithm>

namespace ostrevo::web {

namespace {

bool host_karakteri(char c) {
  if (c >= 'A' && c <= 'Z') return true;
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':' ||
         c == '[' || c == ']';
}

}  // namespace

bool host_gecerli(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), host_karakteri);
}

std::string koken_anahtari(std::string_view s) {
  std::string k(s);
  std::transform(k.begin(), k.end(), k.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  if (auto ayrac = k.find("://"); ayrac != std::string::npos) k.erase(0, ayrac + 3);
  if (!k.empty() && k.back() == '/') k.pop_back();
  // Runs after the scheme and one final slash are gone, so a slash still present means a path and
  // gives an empty key.
  if (!host_gecerli(k)) return {};
  // The port is what follows the last colon outside an IPv6 address's brackets.
  auto kapanis = k.rfind(']');
  auto iki_nokta = k.rfind(':');
  // "[::1]" has its last colon inside the brackets and keeps it; "[::1]:443" loses ":443".
  if (iki_nokta != std::string::npos && (kapanis == std::string::npos || iki_nokta > kapanis)) {
    std::string_view port = std::string_view(k).substr(iki_nokta + 1);
    if (port == "80" || port == "443" || port.empty()) k.erase(iki_nokta);
  }
  return k;
}

bool koken_izinli(std::string_view origin, std::string_view host, const std::vector<std::string>& ek_kokenler) {
  if (origin.empty()) return true;
  const std::string gelen = koken_anahtari(origin);
  // Without this, an unreadable Origin would equal an unreadable Host, both being empty.
  if (gelen.empty()) return false;
  if (gelen == koken_anahtari(host)) return true;
  return std::any_of(ek_kokenler.begin(), ek_kokenler.end(),
                     [&](const std::string& ek) { return koken_anahtari(ek) == gelen; });
}

}  // namespace ostrevo::web
