/*
 * Joins the configured host and port with the token, used exactly as given, into one http URL.
 */
#include "app/config/telefon_baglantisi.h"

namespace ostrevo {

std::string telefon_baglantisi(const Ayarlar& a, std::string_view token) {
  return "http://" + a.web_host + ":" + std::to_string(a.web_port) + "/telefon?t=" + std::string(token);
}

}  // namespace ostrevo
