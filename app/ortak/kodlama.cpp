#include "app/ortak/kodlama.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace ostrevo::kodlama {
namespace {

bool alfabede(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string base64(std::span<const std::uint8_t> veri) {
  if (veri.size() > static_cast<std::size_t>(INT_MAX / 4 * 3)) throw std::length_error("base64: input too large");
  std::string sonuc(4 * ((veri.size() + 2) / 3) + 1, '\0');  // EVP_EncodeBlock writes a final NUL
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(sonuc.data()), veri.data(),
                                static_cast<int>(veri.size()));
  sonuc.resize(static_cast<std::size_t>(n));
  return sonuc;
}

std::string base64(std::string_view veri) {
  return base64(std::span(reinterpret_cast<const std::uint8_t*>(veri.data()), veri.size()));
}

std::optional<std::vector<std::uint8_t>> base64_coz(std::string_view metin) {
  // EVP_DecodeBlock skips surrounding white space and counts padding as zero bytes; the strict
  // form is checked here and the padding bytes are taken off after.
  if (metin.size() % 4 != 0 || metin.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  std::size_t dolgu = 0;
  if (!metin.empty() && metin.back() == '=') dolgu = metin[metin.size() - 2] == '=' ? 2 : 1;
  const auto govde = metin.substr(0, metin.size() - dolgu);
  if (!std::all_of(govde.begin(), govde.end(), alfabede)) return std::nullopt;
  std::vector<std::uint8_t> sonuc(metin.size() / 4 * 3);
  if (metin.empty()) return sonuc;
  const int n = EVP_DecodeBlock(sonuc.data(), reinterpret_cast<const unsigned char*>(metin.data()),
                                static_cast<int>(metin.size()));
  if (n < 0 || static_cast<std::size_t>(n) != sonuc.size()) return std::nullopt;
  sonuc.resize(sonuc.size() - dolgu);
  return sonuc;
}

std::string base64_url(std::span<const std::uint8_t> veri) {
  std::string s = base64(veri);
  while (!s.empty() && s.back() == '=') s.pop_back();
  for (auto& c : s) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return s;
}

std::vector<std::uint8_t> rastgele_bayt(std::size_t n) {
  std::vector<std::uint8_t> sonuc(n);
  for (std::size_t i = 0; i < n;) {
    const auto parca = static_cast<int>(std::min<std::size_t>(n - i, INT_MAX));
    if (RAND_bytes(sonuc.data() + i, parca) != 1) throw std::runtime_error("no cryptographic random bytes");
    i += static_cast<std::size_t>(parca);
  }
  return sonuc;
}

std::string onaltilik(std::span<const std::uint8_t> veri) {
  static constexpr char kRakam[] = "0123456789abcdef";
  std::string sonuc;
  sonuc.reserve(veri.size() * 2);
  for (const auto b : veri) {
    sonuc.push_back(kRakam[b >> 4]);
    sonuc.push_back(kRakam[b & 0x0F]);
  }
  return sonuc;
}

std::string uuid4() {
  // The generator reads the system's random source; one per call keeps it thread-safe.
  boost::uuids::random_generator uret;
  return boost::uuids::to_string(uret());
}

bool sabit_zamanda_esit(std::string_view a, std::string_view b) {
  // Unequal lengths still cost a full comparison, so the time tells nothing about the contents.
  if (a.size() != b.size()) {
    (void)CRYPTO_memcmp(a.data(), a.data(), a.size());
    return false;
  }
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ostrevo::kodlama
