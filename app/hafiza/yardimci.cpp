/*
 * Turns loosely typed JSON values into text or a truth value, and cleans, filters and joins
 * strings. The functions do not call one another, keep no state and return new values. The one
 * shared object is the mutex: callers lock it themselves, since nothing here takes it.
 */
#include "app/hafiza/yardimci.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/ortak/metin.h"

namespace ostrevo::hafiza {

// Built on the first call, which the language makes thread-safe. A std::mutex is not recursive, so
// a thread holding it must not lock it again.
std::mutex& hafiza_kilidi() {
  static std::mutex kilit;
  return kilit;
}

std::string metin_bicimi(const Json& deger) {
  if (deger.is_string()) return deger.get<std::string>();
  if (deger.is_null()) return {};
  return json::sikisik(deger);
}

bool dogru_mu(const Json& deger) {
  switch (deger.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return deger.get<bool>();
    case Json::value_t::number_integer: return deger.get<long long>() != 0;
    case Json::value_t::number_unsigned: return deger.get<unsigned long long>() != 0;
    case Json::value_t::number_float: return deger.get<double>() != 0.0;
    // Emptiness alone decides, so the strings "0" and "false" count as true.
    case Json::value_t::string: return !deger.get_ref<const std::string&>().empty();
    default: return !deger.empty();
  }
}

namespace {

// The same white space set as metin::kirp: Unicode white space and the separators U+001C-U+001F.
bool beyaz(UChar32 c) { return u_isUWhiteSpace(c) || (c >= 0x1C && c <= 0x1F); }

}  // namespace

std::string bosluklari_daralt(std::string_view metin) {
  std::string sonuc;
  sonuc.reserve(metin.size());
  const auto* p = reinterpret_cast<const uint8_t*>(metin.data());
  const auto n = static_cast<int32_t>(metin.size());
  bool bosluk_bekliyor = false;
  for (int32_t i = 0; i < n;) {
    const int32_t bas = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c >= 0 && beyaz(c)) {
      // The space is only owed here and written before the next kept character, so trailing space
      // vanishes; while nothing is kept yet, none is owed. "  a \t b " gives "a b".
      bosluk_bekliyor = !sonuc.empty();
      continue;
    }
    if (bosluk_bekliyor) sonuc.push_back(' ');
    bosluk_bekliyor = false;
    // Ill-formed bytes, for which U8_NEXT gives a negative c, are copied through unchanged.
    sonuc.append(metin.substr(static_cast<std::size_t>(bas), static_cast<std::size_t>(i - bas)));
  }
  return sonuc;
}

std::vector<std::string> dolu_satirlar(const std::vector<std::string>& satirlar) {
  std::vector<std::string> sonuc;
  sonuc.reserve(satirlar.size());
  for (const auto& s : satirlar)
    if (!metin::kirp(s).empty()) sonuc.push_back(s);
  return sonuc;
}

std::string birlestir(const std::vector<std::string>& parcalar, std::string_view ayrac) {
  std::string sonuc;
  for (std::size_t i = 0; i < parcalar.size(); ++i) {
    if (i) sonuc += ayrac;
    sonuc += parcalar[i];
  }
  return sonuc;
}

}  // namespace ostrevo::hafiza
