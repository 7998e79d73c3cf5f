/*
 * Converts between text and ordered JSON values and reads typed members out of them. Writing goes
 * through the library's dump or, for the spaced form, a recursive writer; both replace invalid
 * UTF-8 the same way. Parsing turns syntax errors and excessive nesting into nullopt. The readers
 * share one lookup helper and test the member's type before reading it.
 */
#include "app/ortak/json.h"

#include <limits>

namespace ostrevo::json {
namespace {

// Text that is not valid UTF-8 is written with U+FFFD instead of making dump() throw.
constexpr auto kHataliUtf8 = Json::error_handler_t::replace;

// Deeper documents are refused: writing them back would recurse that deep.
constexpr int kEnDerinlik = 1000;

// Written by hand because dump without indentation puts no spaces after its separators. Containers
// recurse once per level and scalars go to dump, so {"a":[1,2]} comes out as {"a": [1, 2]}.
void sikisik_yaz(const Json& j, std::string& hedef) {
  if (j.is_object()) {
    hedef.push_back('{');
    bool ilk = true;
    for (const auto& [anahtar, deger] : j.items()) {
      if (!ilk) hedef.append(", ");
      ilk = false;
      // Wrapping the key in a Json value gives it the same quoting and escaping as a string value.
      hedef.append(Json(anahtar).dump(-1, ' ', false, kHataliUtf8));
      hedef.append(": ");
      sikisik_yaz(deger, hedef);
    }
    hedef.push_back('}');
  } else if (j.is_array()) {
    hedef.push_back('[');
    bool ilk = true;
    for (const auto& deger : j) {
      if (!ilk) hedef.append(", ");
      ilk = false;
      sikisik_yaz(deger, hedef);
    }
    hedef.push_back(']');
  } else {
    hedef.append(j.dump(-1, ' ', false, kHataliUtf8));
  }
}

// The result points into j, so it holds only while j lives and is not modified. The type test
// comes first, so that an array or scalar counts as having no members.
const Json* uye(const Json& j, std::string_view anahtar) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(std::string(anahtar));
  return it == j.end() ? nullptr : &*it;
}

}  // namespace

std::string guzel(const Json& j) { return j.dump(2, ' ', false, kHataliUtf8); }

std::string sikisik(const Json& j) {
  std::string sonuc;
  sikisik_yaz(j, sonuc);
  return sonuc;
}

std::string ascii(const Json& j) { return j.dump(-1, ' ', true, kHataliUtf8); }

std::optional<Json> coz(std::string_view metin) {
  bool cok_derin = false;
  // Returning false only drops parts of the document and does not fail the parse. The flag
  // therefore remembers the excess depth, or a pruned document would pass for the whole one.
  const Json::parser_callback_t derinlik = [&cok_derin](int derinlik, Json::parse_event_t, Json&) {
    if (derinlik > kEnDerinlik) cok_derin = true;
    return !cok_derin;
  };
  try {
    // The final false turns off exceptions for syntax errors; the parser then returns a discarded
    // value, tested below.
    Json j = Json::parse(metin.begin(), metin.end(), derinlik, false);
    if (j.is_discarded() || cok_derin) return std::nullopt;
    return j;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> metin_al(const Json& j, std::string_view anahtar) {
  const Json* d = uye(j, anahtar);
  if (d == nullptr || !d->is_string()) return std::nullopt;
  return d->get<std::string>();
}

std::string metin_al(const Json& j, std::string_view anahtar, std::string_view varsayilan) {
  auto d = metin_al(j, anahtar);
  return d ? std::move(*d) : std::string(varsayilan);
}

std::optional<long long> tamsayi_al(const Json& j, std::string_view anahtar) {
  const Json* d = uye(j, anahtar);
  if (d == nullptr) return std::nullopt;
  // Unsigned values come first because is_number_integer is true for them too; one above the long
  // long maximum would otherwise change value in the conversion. A float such as 3.0 gives
  // nullopt.
  if (d->is_number_unsigned()) {
    const auto u = d->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
    return static_cast<long long>(u);
  }
  if (d->is_number_integer()) return d->get<long long>();
  return std::nullopt;
}

std::optional<bool> mantik_al(const Json& j, std::string_view anahtar) {
  const Json* d = uye(j, anahtar);
  if (d == nullptr || !d->is_boolean()) return std::nullopt;
  return d->get<bool>();
}

const Json* nesne_al(const Json& j, std::string_view anahtar) {
  const Json* d = uye(j, anahtar);
  return d != nullptr && d->is_object() ? d : nullptr;
}

const Json* dizi_al(const Json& j, std::string_view anahtar) {
  const Json* d = uye(j, anahtar);
  return d != nullptr && d->is_array() ? d : nullptr;
}

}  // namespace ostrevo::json
