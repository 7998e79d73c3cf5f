/*
 * Works out the links for the phone page. A configured public address wins; otherwise the
 * listening host is turned into URL hosts, with an unspecified one replaced by the addresses of
 * the interfaces that are up. The host lists are never empty, which telefon_baglantisi relies on
 * when it takes the first link.
 */
#include "app/web/telefon_adresi.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "app/ortak/metin.h"

namespace ostrevo::web {

namespace {

bool belirsiz(const std::string& host) { return host.empty() || host == "0.0.0.0" || host == "::" || host == "[::]"; }

std::string url_hostu(std::string host) {
  if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
  return host;
}

// The machine's addresses of one family, loopback first; link-local IPv6 is left out (it needs
// a zone, which a browser's address bar does not take).
std::vector<std::string> makinenin_adresleri(bool ipv6) {
  // Loopback and other addresses are collected apart, because the system may list interfaces in
  // any order.
  std::vector<std::string> dongu, diger;
  ifaddrs* liste = nullptr;
  if (getifaddrs(&liste) != 0) return {ipv6 ? "::1" : "127.0.0.1"};
  for (ifaddrs* i = liste; i; i = i->ifa_next) {
    // An interface can have no address at all, so the pointer is tested before its family is read.
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
    char metin[INET6_ADDRSTRLEN] = {};
    const int aile = i->ifa_addr->sa_family;
    if (aile == AF_INET && !ipv6) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, metin, sizeof metin);
    } else if (aile == AF_INET6 && ipv6) {
      const auto* a6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
      if (IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr)) continue;
      inet_ntop(AF_INET6, &a6->sin6_addr, metin, sizeof metin);
    } else {
      continue;
    }
    std::string a = metin;
    auto& hedef = (i->ifa_flags & IFF_LOOPBACK) ? dongu : diger;
    if (std::find(hedef.begin(), hedef.end(), a) == hedef.end()) hedef.push_back(a);
  }
  freeifaddrs(liste);
  dongu.insert(dongu.end(), diger.begin(), diger.end());
  // Keeps the result non-empty even when no interface has an address of this family.
  if (dongu.empty()) dongu.push_back(ipv6 ? "::1" : "127.0.0.1");
  return dongu;
}

}  // namespace

// Needs both paths after trimming; one alone, or one of only spaces, gives "http".
std::string sema(const Ayarlar& a) {
  return !metin::kirp(a.tls_sertifika).empty() && !metin::kirp(a.tls_anahtar).empty() ? "https" : "http";
}

std::optional<std::string> genel_adres(const Ayarlar& a) {
  std::string adres = metin::kirp(a.telefon_adresi);
  while (!adres.empty() && adres.back() == '/') adres.pop_back();
  if (adres.empty()) return std::nullopt;
  if (adres.find("://") == std::string::npos) adres = "https://" + adres;
  return adres;
}

std::vector<std::string> dinlenen_hostlar(const std::string& host) {
  const std::string h = metin::kirp(host);
  if (!belirsiz(h)) return {url_hostu(h)};
  std::vector<std::string> v;
  for (const auto& a : makinenin_adresleri(h.find(':') != std::string::npos)) v.push_back(url_hostu(a));
  return v;
}

std::vector<std::string> yerel_baglantilar(const Ayarlar& a, unsigned short port, const std::string& token) {
  std::vector<std::string> v;
  for (const auto& h : dinlenen_hostlar(a.web_host)) {
    v.push_back(sema(a) + "://" + h + ":" + std::to_string(port) + "/telefon?t=" + token);
  }
  return v;
}

// The port goes only into local links; a public address must carry its own if it needs one.
std::string telefon_baglantisi(const Ayarlar& a, unsigned short port, const std::string& token) {
  if (auto g = genel_adres(a)) return *g + "/telefon?t=" + token;
  return yerel_baglantilar(a, port, token).front();
}

}  // namespace ostrevo::web
