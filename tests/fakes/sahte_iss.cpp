/*
 * Plays the API by registering four handlers on the HTTP fake: one for tokens and three that share
 * api(). Both handler functions first take a scripted answer if one is queued; otherwise the token
 * one checks the credentials and issues a token, and api() checks that token before serving the
 * route. Tests change the subscribers, lines, tokens and queues while handlers run on the server's
 * thread, so both sides hold kilit_ when they touch this state. The request counts come from the
 * HTTP fake's own record instead.
 */
#include "tests/fakes/sahte_iss.h"

#include <boost/url/parse.hpp>

#include "app/ortak/kodlama.h"

namespace ostrevo::sahte {
namespace {

const char* const TOKEN_YOLU = "/api/iss/v2/auth/token";

// The decoded query parameter, or nothing.
std::optional<std::string> parametre(const std::string& yol, const std::string& ad) {
  auto url = boost::urls::parse_origin_form(yol);
  if (!url) return std::nullopt;
  auto it = url->params().find(ad);
  if (it == url->params().end()) return std::nullopt;
  return std::string((*it).value);
}

// The next scripted answer, taken off the queue.
std::optional<Yanit> siradaki(std::deque<Yanit>& sira) {
  if (sira.empty()) return std::nullopt;
  Yanit y = std::move(sira.front());
  sira.pop_front();
  return y;
}

// Strings are compared as they stand, other values as their JSON text, so the search text 104
// finds a record with the number 1042. Case matters. An empty search matches a record that has at
// least one field.
bool eslesir(const Json& kayit, const std::string& aranan) {
  if (!kayit.is_object()) return false;
  for (const auto& [ad, deger] : kayit.items()) {
    const std::string metin = deger.is_string() ? deger.get<std::string>() : deger.dump();
    if (metin.find(aranan) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string zarf(const Json& veri) { return Json{{"data", veri}}.dump(); }

// Empty parts are left out of the error; with all three empty, the list still holds one empty
// object.
std::string hata_zarfi(const std::string& kod, const std::string& detay, const std::string& baslik) {
  Json hata = Json::object();
  if (!kod.empty()) hata["code"] = kod;
  if (!detay.empty()) hata["detail"] = detay;
  if (!baslik.empty()) hata["title"] = baslik;
  return Json{{"data", nullptr}, {"errors", Json::array({hata})}}.dump();
}

SahteIss::SahteIss(std::string istemci, std::string sir) : istemci_(std::move(istemci)), sir_(std::move(sir)) {
  http_.yanitla("POST", TOKEN_YOLU, [this](const Istek& i) { return token_ver(i); });
  const std::pair<const char*, const char*> rotalar[] = {
      {"GET", "/api/iss/v2/customers/find"},
      {"POST", "/api/iss/v2/customers/connection-check"},
      {"POST", "/api/iss/v2/tickets"},
  };
  for (const auto& [yontem, yol] : rotalar) {
    // Kept as a string of its own and captured by value: the handler outlives this loop, and api()
    // tells the routes apart by comparing it.
    std::string rota = std::string(yontem) + " " + yol;
    http_.yanitla(yontem, yol, [this, rota](const Istek& i) { return api(i, rota); });
  }
}

void SahteIss::aboneler(Json liste) {
  std::lock_guard k(kilit_);
  aboneler_ = std::move(liste);
}
void SahteIss::hat(const std::string& abone_no, Json veri) {
  std::lock_guard k(kilit_);
  hatlar_[abone_no] = std::move(veri);
}
void SahteIss::acik_kayit(const std::string& abone_no) {
  std::lock_guard k(kilit_);
  acik_.insert(abone_no);
}
// Only the number reported to the client: tokens here don't lapse with time, they stay valid until
// tokenlari_gecersiz_kil().
void SahteIss::token_omru(std::optional<double> saniye) {
  std::lock_guard k(kilit_);
  omur_ = saniye;
}
void SahteIss::token_gecikmesi(std::chrono::milliseconds sure) {
  std::lock_guard k(kilit_);
  token_gecikmesi_ = sure;
}
void SahteIss::tokenlari_gecersiz_kil() {
  std::lock_guard k(kilit_);
  // tokenlar_ is left alone, so the record stays whole and the numbers of new tokens go on from
  // it.
  gecerli_.clear();
}
void SahteIss::token_yaniti(Yanit y) {
  std::lock_guard k(kilit_);
  token_betigi_.push_back(std::move(y));
}
void SahteIss::sonraki(Yanit y) {
  std::lock_guard k(kilit_);
  betik_.push_back(std::move(y));
}

std::size_t SahteIss::token_istegi() const {
  std::size_t n = 0;
  for (const auto& i : http_.istekler()) n += i.yol == TOKEN_YOLU;
  return n;
}

std::vector<Istek> SahteIss::api_istekleri() const {
  std::vector<Istek> v;
  for (auto& i : http_.istekler()) {
    if (i.yol != TOKEN_YOLU) v.push_back(std::move(i));
  }
  return v;
}

std::vector<Json> SahteIss::kayitlar() const {
  std::lock_guard k(kilit_);
  return kayitlar_;
}

std::vector<std::string> SahteIss::tokenlar() const {
  std::lock_guard k(kilit_);
  return tokenlar_;
}

Yanit SahteIss::token_ver(const Istek& istek) {
  std::lock_guard k(kilit_);
  // A scripted answer skips the credential check and registers no token, so one made up in its
  // body would be refused by api().
  if (auto y = siradaki(token_betigi_)) return *y;
  auto yetki = istek.basliklar.find("authorization");
  const auto govde = json::coz(istek.govde);
  const bool dogru = yetki != istek.basliklar.end() && yetki->second == "Basic " + kodlama::base64(istemci_ + ":" + sir_);
  if (!dogru || !govde || json::metin_al(*govde, "grant_type", "") != "client_credentials") {
    return yanit(401, hata_zarfi("AUTH_FAILED", "İstemci doğrulanamadı"));
  }
  std::string token = "tok-" + std::to_string(tokenlar_.size() + 1) + "-" + kodlama::uuid4();
  tokenlar_.push_back(token);
  gecerli_.insert(token);
  Json veri = {{"access_token", token}, {"token_type", "Bearer"}};
  if (omur_) veri["expires_in"] = *omur_;
  // The delay travels in the answer instead of being slept here, where kilit_ is held. The refusal
  // above goes out without it.
  return yanit(200, zarf(veri), token_gecikmesi_);
}

Yanit SahteIss::api(const Istek& istek, const std::string& rota) {
  std::lock_guard k(kilit_);
  if (auto y = siradaki(betik_)) return *y;
  auto yetki = istek.basliklar.find("authorization");
  const std::string onek = "Bearer ";
  if (yetki == istek.basliklar.end() || !yetki->second.starts_with(onek) ||
      !gecerli_.contains(yetki->second.substr(onek.size()))) {
    return yanit(401, hata_zarfi("INVALID_TOKEN", "Token geçersiz ya da süresi dolmuş"));
  }
  if (rota == "GET /api/iss/v2/customers/find") {
    const std::string aranan = parametre(istek.yol, "find").value_or("");
    const long long adet = std::stoll(parametre(istek.yol, "records").value_or("10"));
    Json bulunan = Json::array();
    for (const auto& a : aboneler_) {
      if (static_cast<long long>(bulunan.size()) < adet && eslesir(a, aranan)) bulunan.push_back(a);
    }
    return yanit(200, zarf(bulunan));
  }
  const Json govde = json::coz(istek.govde).value_or(Json::object());
  const std::string abone_no = json::metin_al(govde, "abone_no", "");
  bool var = false;
  for (const auto& a : aboneler_) var = var || json::metin_al(a, "abone_no", "") == abone_no;
  if (!var) return yanit(404, hata_zarfi("CUSTOMER_NOT_FOUND", "Abone yok: " + abone_no));
  if (rota == "POST /api/iss/v2/customers/connection-check") {
    auto it = hatlar_.find(abone_no);
    return yanit(200, zarf(it != hatlar_.end() ? it->second : Json{{"result", {{"status", "online"}}}}));
  }
  // The set holds both the tickets marked by acik_kayit() and those opened below, so a second
  // ticket for one subscriber gets 409.
  if (acik_.contains(abone_no)) return yanit(409, hata_zarfi("OPEN_TICKET_EXISTS", "Açık kayıt var"));
  acik_.insert(abone_no);
  kayitlar_.push_back(govde);
  // Counted after the push, so the first ticket is 5001; a refused request uses up no number.
  return yanit(201, zarf({{"ticket_id", 5000 + static_cast<int>(kayitlar_.size())}}));
}

}  // namespace ostrevo::sahte
