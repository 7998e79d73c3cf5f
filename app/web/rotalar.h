// The phone server's HTTP surface as plain data: which answer a request gets, or whether it may
// become a WebSocket. No networking here, so the whole table is cheap to build and to test.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/ortak/seyrek.h"
#include "app/web/token_siniri.h"

namespace ostrevo::web {

inline constexpr std::string_view ACCESS_BASLIGI = "Cf-Access-Authenticated-User-Email";

struct HttpIstegi {
  std::string yontem;  // as sent: "GET", "HEAD", …
  std::string hedef;   // path and query, as sent
  std::string access;  // the Access header's raw value, empty when absent
  std::string uc;      // peer address, for log lines
  std::string origin{};  // the Origin header, empty when absent
  std::string host{};    // the Host header
  bool sirasi_geldi = false;  // its token check has waited for its turn already
};

struct HttpYaniti {
  int durum = 200;
  std::string icerik_turu;  // empty: no Content-Type
  std::string govde;
  std::vector<std::pair<std::string, std::string>> basliklar;
};

// The request may be upgraded to a phone WebSocket; kimlik labels its log lines.
struct WsIzni {
  std::string kimlik;
  std::string devam_anahtari;  // query key d: the page asks to pick up its held session
};

// The token check must wait for its turn (see TokenSiniri): ask again then, with sirasi_geldi.
struct TokenSirasi {
  std::chrono::steady_clock::time_point ne_zaman;
};

using RotaSonucu = std::variant<HttpYaniti, WsIzni, TokenSirasi>;

struct RotaAyari {
  std::filesystem::path web_dizini;
  std::function<std::string()> token;  // the expected token, read at every attempt
  std::string kip;
  // Refusals are logged one line per interval with a count: anyone can send wrong tokens at will.
  std::shared_ptr<Seyrek> red_gunlugu = std::make_shared<Seyrek>(std::chrono::seconds(10));
  // Pages of other sites that may open the socket besides the request's own host.
  std::vector<std::string> ek_kokenler{};
  // Failed token checks of the whole server; none: unlimited.
  std::shared_ptr<TokenSiniri> sinir = std::make_shared<TokenSiniri>();
  std::shared_ptr<Seyrek> koken_gunlugu = std::make_shared<Seyrek>(std::chrono::seconds(10));
  std::shared_ptr<Seyrek> sinir_gunlugu = std::make_shared<Seyrek>(std::chrono::seconds(10));
};

// HEAD is answered like GET; the caller leaves the body out.
RotaSonucu yonlendir(const HttpIstegi& istek, const RotaAyari& ayar);

// Both sides trimmed; an empty expected token accepts nothing; constant time over the bytes.
bool token_gecerli(std::string_view verilen, std::string_view beklenen);

// The trimmed Access header made safe for a log line (length-capped, escaped), or empty. Logged
// only for a request that holds the token: the header is whatever the client sent.
std::string access_kimligi(std::string_view baslik);

// The path of a request target without its query, for log lines (the query carries the token).
std::string gunluk_yolu(std::string_view hedef);

}  // namespace ostrevo::web
