/*
 * Reduces a tool call to loggable facts: argument names with byte counts on the way in, the status
 * word on the way out. Both functions accept JSON of any shape and answer with a fixed text when
 * it lacks what they look for.
 */
#include "app/core/arac_gunlugu.h"

#include <fmt/format.h>

#include "app/ortak/metin.h"

namespace ostrevo::arac_gunlugu {

std::string arguman_boyutlari(const Json& argumanlar) {
  if (!argumanlar.is_object() || argumanlar.empty()) return "argüman yok";
  std::string s;
  for (auto it = argumanlar.begin(); it != argumanlar.end(); ++it) {
    const Json& v = it.value();
    // Text counts its raw bytes without quotes, other values their compact JSON, so true is 4. The
    // replace handler keeps invalid UTF-8 nested in a value from making dump() throw.
    const std::size_t boy = v.is_string() ? v.get_ref<const std::string&>().size()
                                          : v.dump(-1, ' ', false, Json::error_handler_t::replace).size();
    if (!s.empty()) s += ", ";
    // The names are the model's text too: escaped and cut like any outside text.
    s += fmt::format("{}={} bayt", metin::gunluk_icin(it.key(), 40), boy);
  }
  return s;
}

std::string durum(const Json& sonuc) {
  if (sonuc.is_object()) {
    auto it = sonuc.find("durum");
    if (it != sonuc.end() && it->is_string()) return it->get<std::string>();
  }
  return "?";
}

}  // namespace ostrevo::arac_gunlugu
