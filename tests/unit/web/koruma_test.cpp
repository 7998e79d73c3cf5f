// The phone server against the web: pages of other sites, a burst of guessed tokens with the right
// one in its middle, more phones than the cap, and the headers that keep the page to itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/ortak/gunluk.h"
#include "app/ortak/http_istemci.h"
#include "app/ortak/kodlama.h"
#include "app/web/guvenlik_basliklari.h"
#include "app/web/koken.h"
#include "app/web/token_siniri.h"
#include "tests/unit/web/ws_istemci.h"
#include "tests/unit/web/yardimci.h"

namespace ostrevo::web::test {
namespace {

const std::string TOKEN = "dogru-token-uzun-ve-rastgele-0123456789";

// A WebSocket upgrade on a fresh connection; the status code of the answer (0: no answer).
int yukselt(unsigned short port, const std::string& token, const std::vector<std::string>& basliklar = {}) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return 0;
  }
  std::string istek = "GET /ws?t=" + token + " HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  bool host_var = false;
  for (const auto& b : basliklar) {
    istek += b + "\r\n";
    host_var = host_var || b.starts_with("Host:");
  }
  if (!host_var) istek += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  istek += "\r\n";
  ::send(fd, istek.data(), istek.size(), 0);  // the server reads before it answers: no broken pipe
  char tampon[64] = {};
  const ssize_t n = ::recv(fd, tampon, sizeof tampon - 1, 0);
  ::close(fd);
  if (n < 12) return 0;
  return std::atoi(tampon + 9);  // "HTTP/1.1 101"
}

struct Gunluk {
  Gunluk() { gunluk_hedefleri({std::make_shared<spdlog::sinks::ostream_sink_mt>(yakalanan)}, spdlog::level::debug); }
  ~Gunluk() { gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info); }
  std::string metin() const { return yakalanan.str(); }
  std::ostringstream yakalanan;
};

SunucuAyari ayar(const WebDizini& d) {
  SunucuAyari a;
  a.web_dizini = d.yol;
  a.token = [] { return TOKEN; };
  a.ek_kokenler = {"https://ev.ornek.com"};
  return a;
}

TEST(Koken, AnahtarVeIzinTablosu) {
  struct Satir {
    std::string origin, host;
    bool izinli;
  } tablo[] = {
      {"", "127.0.0.1:8765", true},  // a program, not a browser
      {"http://127.0.0.1:8765", "127.0.0.1:8765", true},
      {"HTTP://LOCALHOST:8765", "localhost:8765", true},
      {"https://tel.ornek.com", "tel.ornek.com", true},     // through the tunnel: same public name
      {"https://tel.ornek.com:443", "tel.ornek.com", true},  // default port ignored
      {"http://tel.ornek.com", "tel.ornek.com:80", true},
      {"https://ev.ornek.com", "127.0.0.1:8765", true},      // an extra origin of the settings
      {"https://kotu.example", "127.0.0.1:8765", false},
      {"http://127.0.0.1:9999", "127.0.0.1:8765", false},     // another port is another site
      {"null", "127.0.0.1:8765", false},                      // a sandboxed frame or a file
      {"https://tel.ornek.com.kotu.example", "tel.ornek.com", false},
      {"https://kotu.example@tel.ornek.com", "tel.ornek.com", false},
      {"https://tel.ornek.com/yol", "tel.ornek.com", false},  // an origin never has a path
      {"http://[::1]:8765", "[::1]:8765", true},
  };
  for (const auto& s : tablo) {
    SCOPED_TRACE(s.origin + " @ " + s.host);
    EXPECT_EQ(koken_izinli(s.origin, s.host, {"https://ev.ornek.com"}), s.izinli);
  }
}

TEST(TokenSiniri, IlkPatlamaHemenSonraSirayaSonraHemenRet) {
  using Saat = TokenSiniri::Saat;
  using namespace std::chrono;
  TokenSiniri s({.saniyede = 20, .patlama = milliseconds(1000), .azami_bekleme = milliseconds(500)});
  const auto t0 = Saat::now();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(s.sira_al(t0), t0) << i;
  // The next ten wait their turn, one interval apart; past half a second they are refused.
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(s.sira_al(t0), t0 + milliseconds(50 * i)) << i;
  EXPECT_FALSE(s.sira_al(t0));
  // A check that passed gives its turn back.
  s.basarili();
  EXPECT_EQ(s.sira_al(t0), t0 + milliseconds(500));
  // Over time the budget comes back at the rate.
  EXPECT_EQ(s.sira_al(t0 + seconds(10)), t0 + seconds(10));
}

class Koruma : public ::testing::Test {
 protected:
  WebDizini dizin;
  SahteOturumlar oturumlar;
};

// Every hostile upgrade is refused before its token is compared, and the log names no token.
TEST_F(Koruma, BaskaSitedenGelenYukseltmeler) {
  Gunluk g;
  CalisanSunucu s(ayar(dizin), oturumlar.yankilayan());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(s.port());
  struct Satir {
    std::vector<std::string> basliklar;
    int durum;
  } tablo[] = {
      {{"Origin: https://kotu.example"}, 403},
      {{"Origin: null"}, 403},
      {{"Origin: http://127.0.0.1:1"}, 403},
      {{"Origin: http://127.0.0.1:" + std::to_string(s.port())}, 101},
      {{"Origin: https://ev.ornek.com"}, 101},
      {{}, 101},  // no Origin: a program
      {{"Host: tel.ornek.com", "Origin: https://tel.ornek.com"}, 101},
  };
  for (const auto& t : tablo) {
    SCOPED_TRACE(t.basliklar.empty() ? "(yok)" : t.basliklar.back());
    EXPECT_EQ(yukselt(s.port(), TOKEN, t.basliklar), t.durum);
  }
  s.durdur();
  const std::string m = g.metin();
  EXPECT_NE(m.find("Başka bir siteden bağlanma denemesi reddedildi (Origin: https://kotu.example"), std::string::npos) << m;
  EXPECT_EQ(m.find(TOKEN), std::string::npos) << m;
}

// Wrong tokens as fast as the loopback allows, from many connections at once; the right token
// comes in the middle and is let in although it may have to ask again after a 429.
TEST_F(Koruma, TokenSelindeDogruTokenGirerYanlislarSinirlanir) {
  auto a = ayar(dizin);
  a.token_siniri = {.saniyede = 20, .patlama = std::chrono::milliseconds(250), .azami_bekleme = std::chrono::milliseconds(250)};
  Gunluk g;
  CalisanSunucu s(a, oturumlar.sagir());
  std::atomic<int> yetkisiz{0}, cok{0}, diger{0};
  std::atomic<bool> dur{false};
  const auto bas = std::chrono::steady_clock::now();
  std::vector<std::thread> saldiranlar;
  for (int t = 0; t < 8; ++t) {
    saldiranlar.emplace_back([&, t] {
      for (int i = 0; !dur; ++i) {
        const int d = yukselt(s.port(), "yanlis-" + std::to_string(t) + "-" + std::to_string(i));
        (d == 401 ? yetkisiz : d == 429 ? cok : diger)++;
      }
    });
  }
  ASSERT_TRUE(bekle_ki([&] { return cok > 20; }));
  int deneme = 0, durum = 0;
  const auto dogru_bas = std::chrono::steady_clock::now();
  // The right token competes for the same turns as the guesses (it cannot be told apart without a
  // comparison): it retries as they do, and a busy machine may take a while to hand it one.
  while (durum != 101 && std::chrono::steady_clock::now() - dogru_bas < std::chrono::seconds(30)) {
    ++deneme;
    durum = yukselt(s.port(), TOKEN);
    ASSERT_TRUE(durum == 101 || durum == 429) << durum;
  }
  dur = true;
  for (auto& t : saldiranlar) t.join();
  const double sn = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
  EXPECT_EQ(durum, 101) << deneme << " deneme";
  EXPECT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 1; }));
  // Compared wrong tokens: the first burst (5) plus 20 a second, with room for a slow machine's
  // uneven clock; everything else was refused before any comparison.
  EXPECT_LE(yetkisiz.load(), 5 + 20 * sn + 10) << sn << " sn";
  EXPECT_GT(cok.load(), yetkisiz.load());
  EXPECT_EQ(diger.load(), 0);
  s.durdur();
  const std::string m = g.metin();
  EXPECT_NE(m.find("Çok fazla geçersiz token denemesi"), std::string::npos);
  // Warnings, not one line per guess (the debug lines are per request by design).
  std::size_t uyari = 0;
  for (auto i = m.find("WARNING"); i != std::string::npos; i = m.find("WARNING", i + 1)) ++uyari;
  EXPECT_LE(uyari, 4u);
  EXPECT_EQ(m.find(TOKEN), std::string::npos);
}

// Each phone is a paid provider session: past the cap the next one hears why, in Turkish.
TEST_F(Koruma, OturumSiniriAsilincaKapanis1013VeNeden) {
  auto a = ayar(dizin);
  a.azami_oturum = 2;
  CalisanSunucu s(a, oturumlar.sagir());
  auto bir = std::make_unique<WsIstemci>(s.port(), "/ws?t=" + TOKEN);
  WsIstemci iki(s.port(), "/ws?t=" + TOKEN);
  ASSERT_TRUE(bekle_ki([&] { return s.oturum_sayisi() == 2; }));
  WsIstemci uc(s.port(), "/ws?t=" + TOKEN);
  EXPECT_FALSE(uc.oku());
  EXPECT_EQ(uc.kapanis_kodu(), 1013);
  EXPECT_EQ(uc.kapanis_nedeni(), "Aynı anda en çok 2 telefon bağlanabilir; biri ayrılınca yeniden dene.");
  EXPECT_EQ(oturumlar.sayi(), 2u);
  // One leaves: there is room again.
  bir->kapat();
  bir.reset();
  ASSERT_TRUE(bekle_ki([&] { return s.oturum_sayisi() == 1; }));
  WsIstemci dort(s.port(), "/ws?t=" + TOKEN);
  ASSERT_TRUE(bekle_ki([&] { return s.oturum_sayisi() == 2; }));
  EXPECT_EQ(oturumlar.sayi(), 3u);
}

std::string sha256_b64(const std::string& s) {
  unsigned char ozet[EVP_MAX_MD_SIZE];
  unsigned int boy = 0;
  EVP_Digest(s.data(), s.size(), ozet, &boy, EVP_sha256(), nullptr);
  return kodlama::base64(std::span<const std::uint8_t>(ozet, boy));
}

TEST_F(Koruma, SayfaBasliklariCerceveKoklamaGondericiOnbellek) {
  const std::string betik = "\nconsole.log('t');\n", stil = "body{color:red}";
  std::ofstream(dizin.yol / "telefon.html") << "<!doctype html><style>" << stil << "</style><script>" << betik
                                            << "</script><script src=\"/ses-isleyici.js\"></script>";
  CalisanSunucu s(ayar(dizin), oturumlar.yankilayan());
  HttpIstemci istemci;
  auto iste = [&](const std::string& yol) {
    HttpIstek i;
    i.url = "http://127.0.0.1:" + std::to_string(s.port()) + yol;
    i.sure = std::chrono::seconds(5);
    return istemci.gonder(i);
  };
  auto baslik = [](const HttpYanit& y, const std::string& ad) {
    auto it = y.basliklar.find(ad);
    return it == y.basliklar.end() ? std::string() : it->second;
  };
  auto sayfa = iste("/telefon?t=" + TOKEN);
  const std::string csp = baslik(sayfa, "content-security-policy");
  const std::string host = "127.0.0.1:" + std::to_string(s.port());
  EXPECT_EQ(csp, "default-src 'self'; script-src 'self' 'sha256-" + sha256_b64(betik) + "'; style-src 'self' 'sha256-" +
                     sha256_b64(stil) + "'; connect-src 'self' ws://" + host + " wss://" + host +
                     "; img-src 'self' data:; base-uri 'none'; form-action 'none'; object-src 'none'; "
                     "frame-ancestors 'none'");
  EXPECT_EQ(baslik(sayfa, "x-content-type-options"), "nosniff");
  EXPECT_EQ(baslik(sayfa, "referrer-policy"), "no-referrer");
  EXPECT_EQ(baslik(sayfa, "cache-control"), "no-store");
  // The other files: what applies to them.
  for (const char* yol : {"/ses-isleyici.js", "/manifest.json", "/ikon-192.png", "/saglik", "/ws?t=x", "/yok"}) {
    SCOPED_TRACE(yol);
    auto y = iste(yol);
    EXPECT_EQ(baslik(y, "x-content-type-options"), "nosniff");
    EXPECT_EQ(baslik(y, "referrer-policy"), "no-referrer");
    EXPECT_EQ(baslik(y, "content-security-policy"), "");
  }
  // A Host that is not a host name never reaches the policy.
  EXPECT_EQ(icerik_politikasi("", "a b;c"), icerik_politikasi("", ""));
}

}  // namespace
}  // namespace ostrevo::web::test
