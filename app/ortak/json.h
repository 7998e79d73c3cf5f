// JSON forms used on disk and on the wire. Anything written to a file, sent to a peer or returned
// to the model keeps its key order, so it is an ordered_json.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ostrevo {

using Json = nlohmann::ordered_json;

namespace json {

// Pretty file form: two-space indent, UTF-8 as is.
std::string guzel(const Json& j);

// Compact form with ", " between members and ": " after keys, UTF-8 as is (the archive's form).
std::string sikisik(const Json& j);

// nlohmann's compact form (",", ":") with every non-ASCII character escaped as \uXXXX.
std::string ascii(const Json& j);

// Parses text; nullopt for anything that is not JSON (never throws).
std::optional<Json> coz(std::string_view metin);

// Defensive readers: a missing key or a value of another type gives nullopt / the fallback.
std::optional<std::string> metin_al(const Json& j, std::string_view anahtar);
std::string metin_al(const Json& j, std::string_view anahtar, std::string_view varsayilan);
std::optional<long long> tamsayi_al(const Json& j, std::string_view anahtar);
std::optional<bool> mantik_al(const Json& j, std::string_view anahtar);
const Json* nesne_al(const Json& j, std::string_view anahtar);   // object member, else nullptr
const Json* dizi_al(const Json& j, std::string_view anahtar);    // array member, else nullptr

}  // namespace json
}  // namespace ostrevo
