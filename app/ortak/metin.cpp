/*
 * Works on UTF-8 text through ICU in three ways. Case mapping and the Turkish simplification
 * convert the whole string to UTF-16, transform it and convert back, while counting, cutting,
 * trimming, log escaping and validation step over the bytes in place. Word matching decodes to
 * composed code points, one array element per code point, and folds them one for one. The word set
 * prepares its words once in the constructor and puts each queried text through the same folding,
 * so both sides compare element by element. Sizes are cast to ICU's int32_t, so a text must stay
 * below 2 GiB.
 */
#include "app/ortak/metin.h"

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace ostrevo::metin {
namespace {

// Not a letter, number or mark, so an ill-formed byte beside a listed word counts as a word
// boundary.
constexpr char32_t kYerineKonan = 0xFFFD;

icu::UnicodeString unicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const icu::UnicodeString& u) {
  std::string sonuc;
  u.toUTF8String(sonuc);
  return sonuc;
}

const icu::Normalizer2& nfc() {
  // Initialised once, even with several threads calling. If the lambda throws, the next call tries
  // again. ICU owns the instance, so it is never deleted here.
  static const icu::Normalizer2& n = [] () -> const icu::Normalizer2& {
    UErrorCode hata = U_ZERO_ERROR;
    const icu::Normalizer2* p = icu::Normalizer2::getNFCInstance(hata);
    if (U_FAILURE(hata) || p == nullptr) throw std::runtime_error("ICU NFC data unavailable");
    return *p;
  }();
  return n;
}

const icu::Normalizer2& nfkd() {
  static const icu::Normalizer2& n = [] () -> const icu::Normalizer2& {
    UErrorCode hata = U_ZERO_ERROR;
    const icu::Normalizer2* p = icu::Normalizer2::getNFKDInstance(hata);
    if (U_FAILURE(hata) || p == nullptr) throw std::runtime_error("ICU NFKD data unavailable");
    return *p;
  }();
  return n;
}

// Decodes UTF-8; an ill-formed sequence becomes one U+FFFD.
std::u32string kod_noktalari(std::string_view s) {
  std::u32string sonuc;
  // A code point takes at least one byte, so the byte count is room enough for the whole result.
  sonuc.reserve(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    sonuc.push_back(c < 0 ? kYerineKonan : static_cast<char32_t>(c));
  }
  return sonuc;
}

// Code points of the composed form, so that a letter typed as base + combining mark is the one
// letter. Text that is already composed (nearly all) is decoded without a copy.
std::u32string bilesik_kod_noktalari(std::string_view s) {
  UErrorCode hata = U_ZERO_ERROR;
  const icu::StringPiece parca(s.data(), static_cast<int32_t>(s.size()));
  // A failed check is not an error for the caller: the text is then decoded as it stands,
  // uncomposed.
  if (nfc().isNormalizedUTF8(parca, hata) || U_FAILURE(hata)) return kod_noktalari(s);
  hata = U_ZERO_ERROR;
  std::string bilesik;
  icu::StringByteSink<std::string> hedef(&bilesik);
  nfc().normalizeUTF8(0, parca, hedef, nullptr, hata);
  return kod_noktalari(U_SUCCESS(hata) ? std::string_view(bilesik) : s);
}

// One letter's case-insensitive key: simple case folding, with the four Turkish i's as one.
char32_t harf_anahtari(char32_t c) {
  if (c == U'ı' || c == U'İ') return U'i';
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::u32string anahtar(std::string_view s) {
  std::u32string k = bilesik_kod_noktalari(s);
  for (auto& c : k) c = harf_anahtari(c);
  return k;
}

bool beyaz_mi(char32_t c) { return u_isspace(static_cast<UChar32>(c)); }

// Letters, numbers and the underscore make words; a combining mark belongs to the letter before it.
bool sozcuk_harfi_mi(char32_t c) {
  if (c == U'_') return true;
  const auto maske = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (maske & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)) != 0;
}

bool bosluk_sonrasi_mi(char32_t c) {
  return beyaz_mi(c) || c == U'.' || c == U',' || c == U'!' || c == U'?';
}

}  // namespace

std::string katla(std::string_view s) {
  auto u = unicode(s);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return utf8(u);
}

std::string kucult(std::string_view s) {
  auto u = unicode(s);
  u.toLower(icu::Locale::getRoot());
  return utf8(u);
}

std::string buyut(std::string_view s) {
  auto u = unicode(s);
  u.toUpper(icu::Locale::getRoot());
  return utf8(u);
}

std::string turkce_sadelestir(std::string_view s) {
  icu::UnicodeString u = unicode(s);
  icu::UnicodeString tablodan;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    // The table runs before folding, which would turn İ into i plus U+0307 and leave ı alone; ı
    // has no decomposition either, so NFKD could not help. "Işık" becomes "Isik" here and "isik"
    // after folding.
    switch (c) {
      case U'ı': case U'İ': tablodan.append(UChar32{'i'}); break;
      case U'ş': case U'Ş': tablodan.append(UChar32{'s'}); break;
      case U'ğ': case U'Ğ': tablodan.append(UChar32{'g'}); break;
      case U'ü': case U'Ü': tablodan.append(UChar32{'u'}); break;
      case U'ö': case U'Ö': tablodan.append(UChar32{'o'}); break;
      case U'ç': case U'Ç': tablodan.append(UChar32{'c'}); break;
      default: tablodan.append(c);
    }
  }
  tablodan.foldCase(U_FOLD_CASE_DEFAULT);
  UErrorCode hata = U_ZERO_ERROR;
  const icu::UnicodeString ayrik = nfkd().normalize(tablodan, hata);
  if (U_FAILURE(hata)) throw std::runtime_error("NFKD failed");
  icu::UnicodeString sonuc;
  for (int32_t i = 0; i < ayrik.length();) {
    const UChar32 c = ayrik.char32At(i);
    i += U16_LENGTH(c);
    // NFKD has split é into e and U+0301, whose class is 230, so only the e is kept.
    if (u_getCombiningClass(c) == 0) sonuc.append(c);
  }
  return utf8(sonuc);
}

std::size_t uzunluk(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  std::size_t sayi = 0;
  for (int32_t i = 0; i < n; ++sayi) U8_FWD_1(p, i, n);
  return sayi;
}

std::string bas(std::string_view s, std::size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto uzun = static_cast<int32_t>(s.size());
  int32_t i = 0;
  // Moves by whole code points, so a letter is never cut in two: for "şa" and n = 1, i stops at 2.
  // An n beyond the end gives the whole text.
  for (std::size_t k = 0; k < n && i < uzun; ++k) U8_FWD_1(p, i, uzun);
  return std::string(s.substr(0, static_cast<std::size_t>(i)));
}

std::string son(std::string_view s, std::size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  auto i = static_cast<int32_t>(s.size());
  for (std::size_t k = 0; k < n && i > 0; ++k) U8_BACK_1(p, 0, i);
  return std::string(s.substr(static_cast<std::size_t>(i)));
}

std::string kirp(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  int32_t bas_i = 0;
  while (bas_i < n) {
    int32_t i = bas_i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // An ill-formed sequence is not white space: trimming stops there and its bytes are kept.
    if (c < 0 || !u_isspace(c)) break;
    bas_i = i;
  }
  int32_t son_i = n;
  // bas_i is the lower bound, so text that is all white space, where bas_i has reached n, skips
  // this loop and gives an empty string.
  while (son_i > bas_i) {
    int32_t i = son_i;
    UChar32 c;
    U8_PREV(p, bas_i, i, c);
    if (c < 0 || !u_isspace(c)) break;
    son_i = i;
  }
  return std::string(s.substr(static_cast<std::size_t>(bas_i), static_cast<std::size_t>(son_i - bas_i)));
}

std::string gunluk_icin(std::string_view s, std::size_t azami) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  std::string sonuc;
  std::size_t sayi = 0;
  for (int32_t i = 0; i < n; ++sayi) {
    // Tested before decoding, so a text of exactly `azami` code points gets no mark. The limit
    // counts input code points; escapes can make the output longer, as a newline becomes the four
    // characters \x0A.
    if (sayi == azami) {
      sonuc += "…";
      break;
    }
    const int32_t bas = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    char kacis[16];
    if (c < 0) {
      sonuc += "\xEF\xBF\xBD";  // U+FFFD
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(kacis, sizeof kacis, "\\x%02X", static_cast<unsigned>(c));
      sonuc += kacis;
    } else if ((c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) {
      std::snprintf(kacis, sizeof kacis, "\\u%04X", static_cast<unsigned>(c));
      sonuc += kacis;
    } else {
      sonuc.append(s.substr(static_cast<std::size_t>(bas), static_cast<std::size_t>(i - bas)));
    }
  }
  return sonuc;
}

bool gecerli_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

SozcukKumesi::SozcukKumesi(std::vector<std::string> sozcukler, Sinir sinir) : sinir_(sinir) {
  for (const auto& s : sozcukler) {
    auto k = anahtar(s);
    // An empty key would be found at every position, so it is dropped.
    if (!k.empty()) sozcukler_.push_back(std::move(k));
  }
}

bool SozcukKumesi::iceriyor(std::string_view metin) const {
  // The boundaries are judged on the text as written; only the letters are compared folded.
  const std::u32string yazilan = bilesik_kod_noktalari(metin);
  // Stays the same length as yazilan, so a position found in katli is valid in both.
  std::u32string katli = yazilan;
  for (auto& c : katli) c = harf_anahtari(c);

  const auto kenar_uygun = [&](std::size_t bas_i, std::size_t son_i) {
    const bool basta = bas_i == 0;
    const bool sonda = son_i == yazilan.size();
    if (sinir_ != Sinir::bosluk) {
      const bool basi_uygun = basta || !sozcuk_harfi_mi(yazilan[bas_i - 1]);
      // With "kedi" listed, "kediler" passes for kelime_basi but not for kelime, as an l follows
      // the match.
      return basi_uygun && (sinir_ == Sinir::kelime_basi || sonda || !sozcuk_harfi_mi(yazilan[son_i]));
    }
    return (basta || beyaz_mi(yazilan[bas_i - 1])) && (sonda || bosluk_sonrasi_mi(yazilan[son_i]));
  };

  const std::u32string_view gorunum(katli);
  for (const auto& s : sozcukler_) {
    // Resumes one place on, not past the match, because a rejected match can overlap a good one:
    // "a a" in "ba a a" fails at 1 after the b but holds at 3.
    for (auto i = gorunum.find(s); i != std::u32string_view::npos; i = gorunum.find(s, i + 1)) {
      if (kenar_uygun(i, i + s.size())) return true;
    }
  }
  return false;
}

}  // namespace ostrevo::metin
