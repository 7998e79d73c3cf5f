// A small blocking HTTP client over libcurl. Call it from the worker pool, never from the loop
// thread. One instance keeps its connections alive between requests and may be used from several
// threads at once (each request takes a pooled easy handle).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrevo {

struct HttpIstek {
  std::string yontem = "GET";                       // GET, POST, PUT, PATCH, DELETE, HEAD
  std::string url;
  std::vector<std::pair<std::string, std::string>> basliklar;
  std::string govde;                                // sent as is; set "Content-Type" yourself or use json_govde
  std::optional<std::pair<std::string, std::string>> temel_kimlik;  // HTTP Basic user, password
  std::chrono::milliseconds sure{15000};            // whole-request limit, connecting included
  // A longer answer is cut off and reported as an error: a broken or hostile peer must not be
  // able to fill our memory.
  std::size_t azami_govde = 32 * 1024 * 1024;
};

struct HttpYanit {
  // 0 when no HTTP answer arrived (see hata).
  long durum = 0;
  std::string govde;
  std::map<std::string, std::string> basliklar;     // names lower-cased
  // Transport failure text (connection refused, time-out, TLS…); empty when an answer arrived.
  std::string hata;
  bool zaman_asimi = false;

  bool basarili() const { return hata.empty() && durum >= 200 && durum < 300; }
};

class HttpIstemci {
 public:
  HttpIstemci();
  ~HttpIstemci();
  HttpIstemci(const HttpIstemci&) = delete;
  HttpIstemci& operator=(const HttpIstemci&) = delete;

  // Never throws for network or HTTP errors: they come back in the answer.
  HttpYanit gonder(const HttpIstek& istek);

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

// Adds "Content-Type: application/json" and the body.
void json_govde(HttpIstek& istek, std::string govde);

}  // namespace ostrevo
