/*
 * Reads the arguments of a tool call and builds the JSON that goes back. Each typed reader of a
 * call looks its value up through deger(), which folds absent and null into one case; the reader
 * then throws, falls back or returns nullopt, and metne() or tamsayiya() checks the type of what
 * was found. The result builders share birlestir(), and the schema helpers build the parameter
 * maps that bildirim() passes on as they are.
 */
#include "app/core/arac.h"

#include <cmath>
#include <fmt/format.h>

namespace ostrevo {

namespace {

[[noreturn]] void tur_hatasi(std::string_view ad, std::string_view beklenen) {
  throw ArgumanHatasi(fmt::format("'{}' {} olmalı", ad, beklenen));
}

std::string metne(std::string_view ad, const Json& j) {
  if (!j.is_string()) tur_hatasi(ad, "metin");
  return j.get<std::string>();
}

// Integers pass straight through and floats only when they hold a whole number: 3.0 gives 3, while
// 3.5 differs from its truncation and ends in ArgumanHatasi, as do text and booleans.
long long tamsayiya(std::string_view ad, const Json& j) {
  if (j.is_number_integer()) return j.get<long long>();
  // A model may send 3.0 for an integer; anything with a fraction is wrong.
  if (j.is_number_float()) {
    double d = j.get<double>();
    // The finite test drops NaN and infinity, and the 9.0e18 bound stays below the long long limit
    // of about 9.22e18: casting a double beyond that limit is undefined behaviour.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18) return static_cast<long long>(d);
  }
  tur_hatasi(ad, "tamsayı");
}

Json birlestir(std::string_view durum, std::optional<std::string_view> mesaj, const Json& ek) {
  Json j = Json::object();
  j["durum"] = durum;
  if (mesaj) j["mesaj"] = *mesaj;
  if (ek.is_object()) {
    // Copied last, so a member of ek replaces an earlier one of the same name: ek {"mesaj": "b"}
    // wins over the mesaj argument. An ek that is not an object adds nothing.
    for (auto it = ek.begin(); it != ek.end(); ++it) j[it.key()] = it.value();
  }
  return j;
}

}  // namespace

AracIstegi::AracIstegi(Json argumanlar, std::shared_ptr<Oturum> oturum)
    : argumanlar_(std::move(argumanlar)), oturum_(std::move(oturum)) {}

// The pointer leads into argumanlar_, so it is good only while this request lives; the readers
// copy the value out before returning. With {"n": null} the result is nullptr, so tamsayi("n", 5)
// gives 5 and tamsayi("n") throws.
const Json* AracIstegi::deger(std::string_view ad) const {
  if (!argumanlar_.is_object()) return nullptr;
  auto it = argumanlar_.find(ad);
  if (it == argumanlar_.end() || it->is_null()) return nullptr;
  return &*it;
}

bool AracIstegi::var(std::string_view ad) const { return deger(ad) != nullptr; }

std::string AracIstegi::metin(std::string_view ad) const {
  const Json* j = deger(ad);
  if (!j) throw ArgumanHatasi(fmt::format("'{}' eksik", ad));
  return metne(ad, *j);
}

std::string AracIstegi::metin(std::string_view ad, std::string_view varsayilan) const {
  const Json* j = deger(ad);
  return j ? metne(ad, *j) : std::string(varsayilan);
}

std::optional<std::string> AracIstegi::metin_varsa(std::string_view ad) const {
  const Json* j = deger(ad);
  if (!j) return std::nullopt;
  return metne(ad, *j);
}

long long AracIstegi::tamsayi(std::string_view ad) const {
  const Json* j = deger(ad);
  if (!j) throw ArgumanHatasi(fmt::format("'{}' eksik", ad));
  return tamsayiya(ad, *j);
}

long long AracIstegi::tamsayi(std::string_view ad, long long varsayilan) const {
  const Json* j = deger(ad);
  return j ? tamsayiya(ad, *j) : varsayilan;
}

std::optional<long long> AracIstegi::tamsayi_varsa(std::string_view ad) const {
  const Json* j = deger(ad);
  if (!j) return std::nullopt;
  return tamsayiya(ad, *j);
}

Json AracTanimi::bildirim() const {
  return Json{{"name", ad}, {"description", aciklama}, {"parameters", parametreler}};
}

Json parametre(std::string_view tur, std::string_view aciklama) {
  return Json{{"type", tur}, {"description", aciklama}};
}

Json nesne_semasi(Json ozellikler, std::vector<std::string> zorunlu) {
  Json j = Json::object();
  j["type"] = "OBJECT";
  j["properties"] = std::move(ozellikler);
  if (!zorunlu.empty()) j["required"] = std::move(zorunlu);
  return j;
}

std::string ozet_degeri(const Json& argumanlar, std::string_view ad) {
  // Arguments that are not an object take the end iterator and so meet the same throw as a missing
  // name.
  auto it = argumanlar.is_object() ? argumanlar.find(ad) : argumanlar.end();
  if (it == argumanlar.end() || it->is_null()) throw std::invalid_argument(std::string(ad));
  return it->is_string() ? it->get<std::string>() : json::sikisik(*it);
}

Json sonuc_ok(std::string_view mesaj, const Json& ek) { return birlestir("ok", mesaj, ek); }

Json sonuc_hata(std::string_view mesaj, const Json& ek) { return birlestir("hata", mesaj, ek); }

Json sonuc(std::string_view durum, const Json& alanlar) { return birlestir(durum, std::nullopt, alanlar); }

}  // namespace ostrevo
