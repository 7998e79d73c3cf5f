// The addresses of the phone page as a person should see them: the public one a phone can open
// (a tunnel's, or this machine's HTTPS name), and the ones the server really listens on. An
// unspecified host ("0.0.0.0", "::") or port 0 is never shown: it is not an address anyone can
// open.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/config/ayarlar.h"

namespace ostrevo::web {

// "https" when a certificate and key are set, else "http".
std::string sema(const Ayarlar& a);

// The public address from the settings without a trailing slash, when one is set.
std::optional<std::string> genel_adres(const Ayarlar& a);

// Addresses the server listens on for this host: the host itself, or for an unspecified host the
// machine's own addresses (loopback first) of that family, as URL hosts (IPv6 in brackets).
std::vector<std::string> dinlenen_hostlar(const std::string& host);

// "<scheme>://<host>:<port>/telefon?t=<token>" for each listened address.
std::vector<std::string> yerel_baglantilar(const Ayarlar& a, unsigned short port, const std::string& token);

// The link a phone should open: the public address when set, else the first local one. The
// tray's copy item and the QR code use this.
std::string telefon_baglantisi(const Ayarlar& a, unsigned short port, const std::string& token);

}  // namespace ostrevo::web
