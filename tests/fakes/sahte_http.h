// A scripted HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for tests. It runs on its
// own thread, serves many connections at once with keep-alive, records every request, and answers
// from handlers registered per method and path. Unmatched requests get 404 with a JSON body.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ostrevo::sahte {

struct Istek {
  std::string yontem;
  std::string yol;                                  // path and query, as sent
  std::string govde;
  std::map<std::string, std::string> basliklar;     // names lower-cased
};

struct Yanit {
  int durum = 200;
  std::string govde;
  std::string icerik_turu = "application/json";     // empty: no Content-Type header
  std::vector<std::pair<std::string, std::string>> basliklar;
  std::chrono::milliseconds gecikme{0};             // wait before answering (other connections go on)
  bool baglantiyi_kes = false;                      // close the connection without answering
};

// The common case: a status and a JSON body, optionally late.
inline Yanit yanit(int durum, std::string govde, std::chrono::milliseconds gecikme = std::chrono::milliseconds(0)) {
  Yanit y;
  y.durum = durum;
  y.govde = std::move(govde);
  y.gecikme = gecikme;
  return y;
}

class SahteHttp {
 public:
  SahteHttp();   // listening as soon as it returns
  ~SahteHttp();  // stops the server thread; open connections are dropped
  SahteHttp(const SahteHttp&) = delete;
  SahteHttp& operator=(const SahteHttp&) = delete;

  std::string taban() const;  // "http://127.0.0.1:<port>"
  unsigned short port() const;

  // Answers requests with this method and exact path (the query is ignored when matching); a
  // later registration for the same pair wins. Handlers run on the server thread: keep them
  // quick and use Yanit::gecikme for slow answers.
  void yanitla(std::string yontem, std::string yol, std::function<Yanit(const Istek&)> isleyici);
  void yanitla(std::string yontem, std::string yol, Yanit sabit);

  std::vector<Istek> istekler() const;   // everything received so far, in arrival order
  std::size_t baglanti_sayisi() const;   // TCP connections accepted so far

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

}  // namespace ostrevo::sahte
