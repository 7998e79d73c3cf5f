// What a tool is and what one call of it carries: the declaration, the call's arguments with the
// session they belong to, and the uniform result maps.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/core/baglam.h"
#include "app/ortak/json.h"

namespace ostrevo {

// Permission tiers.
inline constexpr std::string_view OKU = "oku";              // never gated
inline constexpr std::string_view YAZ = "yaz";              // gated from a phone, or when listed
inline constexpr std::string_view TEHLIKELI = "tehlikeli";  // always gated

// A missing, unexpected or wrongly typed argument. Tools may throw it themselves.
struct ArgumanHatasi : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// A tool's own time-out (a network or process limit inside it); reported like the registry's limit.
struct ZamanAsimiHatasi : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One call: the argument map exactly as the model sent it and the session it serves (null outside
// any session). Shared with the pool thread of a synchronous tool, so it outlives a time-out.
class AracIstegi {
 public:
  explicit AracIstegi(Json argumanlar, std::shared_ptr<Oturum> oturum = nullptr);

  const Json& argumanlar() const { return argumanlar_; }
  const std::shared_ptr<Oturum>& oturum_al() const { return oturum_; }

  // Present and not null.
  bool var(std::string_view ad) const;

  // Typed readers. The one-argument forms require the value; the others give the fallback when it
  // is absent or null. A value of another type throws ArgumanHatasi naming the parameter.
  std::string metin(std::string_view ad) const;
  std::string metin(std::string_view ad, std::string_view varsayilan) const;
  std::optional<std::string> metin_varsa(std::string_view ad) const;
  long long tamsayi(std::string_view ad) const;
  long long tamsayi(std::string_view ad, long long varsayilan) const;
  std::optional<long long> tamsayi_varsa(std::string_view ad) const;

 private:
  const Json* deger(std::string_view ad) const;

  Json argumanlar_;
  std::shared_ptr<Oturum> oturum_;
};

// A synchronous tool runs on the worker pool; an asynchronous one on the session's loop.
using SenkronArac = std::function<Json(const AracIstegi&)>;
using AsenkronArac = std::function<asio::awaitable<Json>(const AracIstegi&)>;
using AracFonk = std::variant<SenkronArac, AsenkronArac>;
// Builds the spoken approval summary from the argument map.
using Ozetleyici = std::function<std::string(const Json&)>;

struct AracTanimi {
  std::string ad;
  std::string aciklama;
  Json parametreler;             // {"type": "OBJECT", "properties": {...}, "required": [...]}
  AracFonk fonk;
  std::string yetki = std::string(OKU);
  Ozetleyici ozetleyici;         // empty: the default summary
  bool mac_gerekir = false;
  // Looked at before approval is asked: a result here answers the call at once, a refusal no
  // approval could change (a folder that is never deleted, a search too wide). Empty: none.
  std::function<std::optional<Json>(const Json&)> on_denetim{};

  bool asenkron() const { return std::holds_alternative<AsenkronArac>(fonk); }
  // {"name", "description", "parameters"} as sent to the model.
  Json bildirim() const;
};

// Declaration schema helpers. "required" is left out when empty.
Json parametre(std::string_view tur, std::string_view aciklama);  // tur: "STRING" or "INTEGER"
Json nesne_semasi(Json ozellikler = Json::object(), std::vector<std::string> zorunlu = {});

// One argument in plain text form for an approval summary (text as is, other values as JSON).
// Throws when it is missing or null, so the registry falls back to its default summary.
std::string ozet_degeri(const Json& argumanlar, std::string_view ad);

// Result maps: {"durum": ..., "mesaj": ..., then the members of ek}.
Json sonuc_ok(std::string_view mesaj, const Json& ek = Json::object());
Json sonuc_hata(std::string_view mesaj, const Json& ek = Json::object());
// {"durum": durum, then the members of alanlar}, for results without a message.
Json sonuc(std::string_view durum, const Json& alanlar);

}  // namespace ostrevo
