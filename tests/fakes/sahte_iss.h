// A local Servadin Customer API (v2) for tests, on top of SahteHttp: a token endpoint that checks
// the client's Basic credentials, a subscriber search, a connection check and tickets, all behind
// the bearer token. Tests set the subscribers, retire the tokens issued so far, and script answers
// (error lists, statuses, bodies that are not JSON, delays, dropped connections) that go out in
// order before the routes answer.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ortak/json.h"
#include "tests/fakes/sahte_http.h"

namespace ostrevo::sahte {

class SahteIss {
 public:
  SahteIss(std::string istemci = "zevrin", std::string sir = "cok-gizli-sir");

  std::string taban() const { return http_.taban(); }
  const std::string& istemci() const { return istemci_; }
  const std::string& sir() const { return sir_; }

  // Subscriber records. The search finds those with a field whose text contains the search text.
  void aboneler(Json liste);
  // The connection check's payload for a subscriber (default {"result": {"status": "online"}}).
  void hat(const std::string& abone_no, Json veri);
  // The subscriber has an open ticket already.
  void acik_kayit(const std::string& abone_no);
  // "expires_in" of the tokens given from now on; nullopt leaves the member out.
  void token_omru(std::optional<double> saniye);
  // The token endpoint answers this late (other connections go on meanwhile).
  void token_gecikmesi(std::chrono::milliseconds sure);
  // Every token given so far is refused with INVALID_TOKEN from now on.
  void tokenlari_gecersiz_kil();

  // Scripted answers, each used once, in order, before the routes: for the token endpoint, and
  // for the API calls.
  void token_yaniti(Yanit y);
  void sonraki(Yanit y);

  std::size_t token_istegi() const;
  // The API calls that reached the server (token requests left out), in arrival order.
  std::vector<Istek> api_istekleri() const;
  // The tickets opened, as their bodies.
  std::vector<Json> kayitlar() const;
  // Tokens given so far, in order.
  std::vector<std::string> tokenlar() const;

 private:
  Yanit token_ver(const Istek& istek);
  Yanit api(const Istek& istek, const std::string& rota);

  std::string istemci_;
  std::string sir_;
  mutable std::mutex kilit_;
  Json aboneler_ = Json::array();
  std::map<std::string, Json> hatlar_;
  std::set<std::string> acik_;
  std::optional<double> omur_ = 3600;
  std::chrono::milliseconds token_gecikmesi_{0};
  std::vector<std::string> tokenlar_;
  std::set<std::string> gecerli_;
  std::deque<Yanit> token_betigi_;
  std::deque<Yanit> betik_;
  std::vector<Json> kayitlar_;
  SahteHttp http_;  // last: stops first, before the state its handlers read
};

// Envelope bodies: {"data": veri}, and {"data": null, "errors": [{"code", "detail", "title"}]}.
std::string zarf(const Json& veri);
std::string hata_zarfi(const std::string& kod, const std::string& detay = "", const std::string& baslik = "");

}  // namespace ostrevo::sahte
