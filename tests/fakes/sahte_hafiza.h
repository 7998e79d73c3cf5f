// A local memory server for tests, on top of SahteHttp: it keeps facts, summaries and search hits
// that the test sets, records what the client sends, checks the bearer token (401 otherwise) and
// can be told to answer every request with one scripted answer (an error status, a body that is
// not JSON, a delay, a dropped connection). Also builds Gemini REST answer bodies.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ortak/json.h"
#include "tests/fakes/sahte_http.h"

namespace ostrevo::sahte {

class SahteHafiza {
 public:
  explicit SahteHafiza(std::string token = "sahte-token");

  std::string taban() const { return http_.taban(); }
  const std::string& token() const { return token_; }
  SahteHttp& http() { return http_; }

  // Answers of the routes (defaults: no facts, no summaries, no hits, facts always added).
  void bilgiler(Json liste);
  void ekleme_yaniti(Json yanit);
  void ozetler(Json liste);
  void sonuclar(Json liste);

  // From now on every request gets this answer instead (nullopt: back to the routes).
  void hepsine(std::optional<Yanit> yanit);

  // Bodies the client sent, parsed (null for a body that is not JSON).
  std::vector<Json> govdeler(const std::string& yontem, const std::string& yol) const;
  std::vector<Istek> istekler() const { return http_.istekler(); }

 private:
  Yanit isle(const Istek& istek, const std::string& rota);

  std::string token_;
  mutable std::mutex kilit_;
  Json bilgiler_ = Json::array();
  Json ekleme_yaniti_ = {{"eklendi", true}, {"gerekceler", Json::array()}};
  Json ozetler_ = Json::array();
  Json sonuclar_ = Json::array();
  std::optional<Yanit> zorla_;
  SahteHttp http_;  // last: stops first, before the state its handlers read
};

// A connection dropped without an answer (a status with a body is sahte::yanit).
Yanit kopuk();

// Gemini REST bodies: a generateContent answer carrying the text, and a batchEmbedContents answer.
std::string gemini_metin_yaniti(const std::string& metin);
std::string gemini_gomme_yaniti(const std::vector<std::vector<double>>& vektorler);
// The prompt text of a generateContent request body ("" when it has none).
std::string gemini_istem(const std::string& govde);

}  // namespace ostrevo::sahte
