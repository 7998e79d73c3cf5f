/*
 * Converts bytes to and from Base64 and hexadecimal, and supplies random bytes, UUIDs and a
 * constant-time comparison. The Base64 overloads lead to one encoder and one decoder in the inner
 * namespace. Each lets the AVX2 routine take a leading stretch when allowed and available, then
 * continues with table lookups from where that stopped. The last group gets separate treatment,
 * since only it may carry padding.
 */
#include "app/ortak/kodlama.h"

#include "app/ortak/base64_avx2.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <stdexcept>

namespace ostrevo::kodlama {
namespace {

constexpr char ALFABE[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit value of every byte; 0x80 (high bit set) for anything outside the alphabet, so a whole
// group is checked with one test of the OR of its four values.
constexpr std::array<std::uint8_t, 256> cozum_tablosu() {
  // All entries start as invalid and the alphabet then overwrites its own: 'A' becomes 0 and '/'
  // becomes 63. '=' stays invalid, so padding in the wrong place is caught like any foreign
  // character.
  std::array<std::uint8_t, 256> t{};
  for (auto& d : t) d = 0x80;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(ALFABE[i])] = i;
  return t;
}
constexpr auto COZUM = cozum_tablosu();

}  // namespace

namespace ic {

// Characters the encoding of n bytes takes, padding included.
constexpr std::size_t base64_boyu(std::size_t n) { return (n + 2) / 3 * 4; }

// Appends after the existing contents. veri must not view hedef's own storage, because the resize
// may move it.
void base64_ekle(std::string& hedef, std::span<const std::uint8_t> veri, bool vektor) {
  const std::size_t bas = hedef.size();
  hedef.resize(bas + base64_boyu(veri.size()));
  char* o = hedef.data() + bas;
  const std::uint8_t* p = veri.data();
  std::size_t kalan = veri.size();
  if (vektor && avx2_var()) {
    // The return value counts input bytes. The output pointer advances four characters for every
    // three of them: 24 bytes move it by 32.
    const std::size_t islenen = base64_ekle_avx2(p, kalan, o);
    p += islenen;
    kalan -= islenen;
    o += islenen / 3 * 4;
  }
  for (; kalan >= 3; kalan -= 3, p += 3, o += 4) {
    // Three bytes form a 24-bit number that is cut into four six-bit indexes: "Man" is 0x4D616E,
    // giving 19, 22, 5, 46, which is "TWFu".
    const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    o[0] = ALFABE[v >> 18];
    o[1] = ALFABE[(v >> 12) & 63];
    o[2] = ALFABE[(v >> 6) & 63];
    o[3] = ALFABE[v & 63];
  }
  // One or two bytes are left over, and the missing low bits count as zero: "M" becomes "TQ==" and
  // "Ma" becomes "TWE=".
  if (kalan > 0) {
    const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (kalan == 2 ? std::uint32_t{p[1]} << 8 : 0);
    o[0] = ALFABE[v >> 18];
    o[1] = ALFABE[(v >> 12) & 63];
    o[2] = kalan == 2 ? ALFABE[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
}

// metin must not view hedef's storage, which is resized before the text is read.
bool base64_coz(std::string_view metin, std::vector<std::uint8_t>& hedef, bool vektor) {
  if (metin.size() % 4 != 0) return false;
  std::size_t dolgu = 0;
  // A non-empty text has at least four characters here, so looking at the last two stays in
  // bounds.
  if (!metin.empty() && metin.back() == '=') dolgu = metin[metin.size() - 2] == '=' ? 2 : 1;
  // Each group yields three bytes, less one for each padding character: eight characters ending in
  // a single '=' give 5 bytes.
  hedef.resize(metin.size() / 4 * 3 - dolgu);
  // Must return before the last group is worked out: with no groups, the subtraction below would
  // wrap around.
  if (metin.empty()) return true;
  const auto* g = reinterpret_cast<const unsigned char*>(metin.data());
  std::uint8_t* o = hedef.data();
  const std::size_t tam = metin.size() / 4 - 1;  // groups before the last, which may be padded
  std::size_t i = 0;
  if (vektor && avx2_var()) {
    // Here the count is in characters. The last group is withheld from the vector routine, as it
    // may hold padding.
    const std::size_t islenen = base64_coz_avx2(metin.data(), 4 * tam, o, hedef.size());
    i = islenen / 4;
    g += islenen;
    o += islenen / 4 * 3;
  }
  // Collects the marks of all groups so that the loop needs no branch. Bad input is noticed only
  // at the end, when hedef already holds meaningless bytes.
  std::uint8_t bozuk = 0;
  for (; i < tam; ++i, g += 4, o += 3) {
    const std::uint8_t a = COZUM[g[0]], b = COZUM[g[1]], c = COZUM[g[2]], d = COZUM[g[3]];
    bozuk |= a | b | c | d;
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }
  // The last group: padding only at its end.
  const std::uint8_t a = COZUM[g[0]], b = COZUM[g[1]];
  // Padding counts as zero bits, since its table entry would mark the group invalid. In "AA=A" the
  // last character is no padding, so dolgu is 0 and the '=' is rejected.
  const std::uint8_t c = dolgu >= 2 ? 0 : COZUM[g[2]];
  const std::uint8_t d = dolgu >= 1 ? 0 : COZUM[g[3]];
  bozuk |= a | b | c | d;
  if (bozuk & 0x80) return false;
  const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
  o[0] = static_cast<std::uint8_t>(v >> 16);
  // hedef has no room for the bytes that padding stands for, so these writes must be skipped.
  if (dolgu < 2) o[1] = static_cast<std::uint8_t>(v >> 8);
  if (dolgu < 1) o[2] = static_cast<std::uint8_t>(v);
  return true;
}

}  // namespace ic

void base64_ekle(std::string& hedef, std::span<const std::uint8_t> veri) {
  ic::base64_ekle(hedef, veri, true);
}

std::string base64_arasinda(std::string_view bas, std::span<const std::uint8_t> veri, std::string_view son) {
  std::string s;
  // Reserving the exact final size keeps the three appends from reallocating.
  s.reserve(bas.size() + ic::base64_boyu(veri.size()) + son.size());
  s += bas;
  base64_ekle(s, veri);
  s += son;
  return s;
}

bool base64_coz(std::string_view metin, std::vector<std::uint8_t>& hedef) {
  return ic::base64_coz(metin, hedef, true);
}

std::string base64(std::span<const std::uint8_t> veri) { return base64_arasinda({}, veri, {}); }

std::string base64(std::string_view veri) {
  return base64(std::span(reinterpret_cast<const std::uint8_t*>(veri.data()), veri.size()));
}

std::optional<std::vector<std::uint8_t>> base64_coz(std::string_view metin) {
  std::vector<std::uint8_t> sonuc;
  if (!base64_coz(metin, sonuc)) return std::nullopt;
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
    // RAND_bytes takes its length as an int, so larger requests are filled in pieces.
    const auto parca = static_cast<int>(std::min<std::size_t>(n - i, INT_MAX));
    // Failure throws, so a caller never receives a buffer that is only partly random.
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
    // The high half comes first: 0xA5 gives "a5".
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
  // Two empty texts are equal without a call, as their data pointers may be null.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ostrevo::kodlama
