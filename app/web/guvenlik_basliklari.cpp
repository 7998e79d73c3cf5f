#include "app/web/guvenlik_basliklari.h"

#include <openssl/evp.h>

#include <array>

#include "app/ortak/kodlama.h"
#include "app/web/koken.h"

namespace ostrevo::web {

namespace {

std::string sha256_base64(std::string_view veri) {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> ozet{};
  unsigned int boy = 0;
  EVP_Digest(veri.data(), veri.size(), ozet.data(), &boy, EVP_sha256(), nullptr);
  return kodlama::base64(std::span<const std::uint8_t>(ozet.data(), boy));
}

// Hashes of the bodies of every <etiket>…</etiket> in the page, as CSP sources.
std::string satir_ici_ozetler(std::string_view html, std::string_view etiket) {
  const std::string ac = "<" + std::string(etiket), kapa = "</" + std::string(etiket) + ">";
  std::string kaynaklar;
  for (std::size_t i = html.find(ac); i != std::string_view::npos; i = html.find(ac, i)) {
    const auto bas = html.find('>', i);
    if (bas == std::string_view::npos) break;
    const auto son = html.find(kapa, bas);
    if (son == std::string_view::npos) break;
    // <script src=…> has an empty body and loads from 'self'.
    if (son > bas + 1) kaynaklar += " 'sha256-" + sha256_base64(html.substr(bas + 1, son - bas - 1)) + "'";
    i = son + kapa.size();
  }
  return kaynaklar;
}

}  // namespace

std::string icerik_politikasi(std::string_view html, std::string_view host) {
  std::string soket;
  // Older browsers do not count ws: and wss: on the page's own host as 'self'.
  if (host_gecerli(host)) {
    soket = " ws://" + std::string(host) + " wss://" + std::string(host);
  }
  return "default-src 'self'; script-src 'self'" + satir_ici_ozetler(html, "script") +
         "; style-src 'self'" + satir_ici_ozetler(html, "style") + "; connect-src 'self'" + soket +
         "; img-src 'self' data:; base-uri 'none'; form-action 'none'; object-src 'none'; frame-ancestors 'none'";
}

Basliklar ortak_basliklar() {
  return {{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}};
}

Basliklar sayfa_basliklari(std::string_view html, std::string_view host) {
  Basliklar b = ortak_basliklar();
  b.emplace_back("Content-Security-Policy", icerik_politikasi(html, host));
  b.emplace_back("Cache-Control", "no-store");
  return b;
}

}  // namespace ostrevo::web
