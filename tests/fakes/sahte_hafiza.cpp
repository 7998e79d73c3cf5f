/*
 * Answers the memory routes from values the test sets, and builds or reads Gemini REST bodies. All
 * routes lead to one handler, which picks its answer by the "METHOD path" text bound at
 * registration. Setters run on the test's thread and the handler on the HTTP server's, so both
 * take kilit_. The record of requests stays in the HTTP server and is parsed only when asked for.
 */
#include "tests/fakes/sahte_hafiza.h"

namespace ostrevo::sahte {
namespace {

Yanit json_yanit(const Json& j) {
  Yanit y;
  y.govde = j.dump();
  return y;
}

}  // namespace

SahteHafiza::SahteHafiza(std::string token) : token_(std::move(token)) {
  const std::pair<const char*, const char*> rotalar[] = {
      {"GET", "/v1/bellek"}, {"POST", "/v1/bellek"}, {"GET", "/v1/ozetler"}, {"POST", "/v1/oturum"},
      {"POST", "/v1/ara"},   {"POST", "/v1/kiraci"}, {"GET", "/v1/durum"},
  };
  for (const auto& [yontem, yol] : rotalar) {
    std::string rota = std::string(yontem) + " " + yol;
    // rota is captured by value because the string ends with this turn of the loop.
    http_.yanitla(yontem, yol, [this, rota](const Istek& istek) { return isle(istek, rota); });
  }
}

void SahteHafiza::bilgiler(Json liste) {
  std::lock_guard k(kilit_);
  bilgiler_ = std::move(liste);
}
void SahteHafiza::ekleme_yaniti(Json yanit) {
  std::lock_guard k(kilit_);
  ekleme_yaniti_ = std::move(yanit);
}
void SahteHafiza::ozetler(Json liste) {
  std::lock_guard k(kilit_);
  ozetler_ = std::move(liste);
}
void SahteHafiza::sonuclar(Json liste) {
  std::lock_guard k(kilit_);
  sonuclar_ = std::move(liste);
}
void SahteHafiza::hepsine(std::optional<Yanit> yanit) {
  std::lock_guard k(kilit_);
  zorla_ = std::move(yanit);
}

Yanit SahteHafiza::isle(const Istek& istek, const std::string& rota) {
  std::lock_guard k(kilit_);
  // The forced answer comes before the token check, so it also goes to requests with a wrong token
  // or none.
  if (zorla_) return *zorla_;
  auto yetki = istek.basliklar.find("authorization");
  if (yetki == istek.basliklar.end() || yetki->second != "Bearer " + token_) {
    Yanit y = json_yanit({{"hata", "yetkisiz"}});
    y.durum = 401;
    return y;
  }
  if (rota == "GET /v1/bellek") return json_yanit({{"bilgiler", bilgiler_}});
  if (rota == "POST /v1/bellek") return json_yanit(ekleme_yaniti_);
  if (rota == "GET /v1/ozetler") return json_yanit({{"ozetler", ozetler_}});
  if (rota == "POST /v1/ara") return json_yanit({{"sonuclar", sonuclar_}});
  if (rota == "GET /v1/durum") return json_yanit({{"durum", "ok"}});
  // Reached by POST /v1/oturum and POST /v1/kiraci, which have no settable answer.
  return json_yanit({{"tamam", true}});
}

std::vector<Json> SahteHafiza::govdeler(const std::string& yontem, const std::string& yol) const {
  std::vector<Json> sonuc;
  for (const auto& i : http_.istekler()) {
    // The query is cut off, so a request for "/v1/ozetler?n=5" counts under "/v1/ozetler"; without
    // a '?' the whole path stays.
    const std::string sadece_yol = i.yol.substr(0, i.yol.find('?'));
    if (i.yontem != yontem || sadece_yol != yol) continue;
    // An unreadable body still takes its place as null, so positions in the result match the order
    // of the matching requests.
    sonuc.push_back(json::coz(i.govde).value_or(Json(nullptr)));
  }
  return sonuc;
}

Yanit kopuk() {
  Yanit y;
  y.baglantiyi_kes = true;
  return y;
}

std::string gemini_metin_yaniti(const std::string& metin) {
  const Json j = {{"candidates", Json::array({{{"content", {{"role", "model"}, {"parts", Json::array({{{"text", metin}}})}}}}})}};
  return j.dump();
}

std::string gemini_gomme_yaniti(const std::vector<std::vector<double>>& vektorler) {
  Json gommeler = Json::array();
  for (const auto& v : vektorler) gommeler.push_back({{"values", v}});
  return Json{{"embeddings", gommeler}}.dump();
}

std::string gemini_istem(const std::string& govde) {
  auto j = json::coz(govde);
  if (!j) return {};
  try {
    return j->at("contents").at(0).at("parts").at(0).at("text").get<std::string>();
  } catch (const std::exception&) {
    // A missing member, an empty array or a text that is not a string throws above and counts as
    // no prompt.
    return {};
  }
}

}  // namespace ostrevo::sahte
