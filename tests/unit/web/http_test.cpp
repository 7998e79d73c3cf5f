// The phone server's HTTP surface as one table (path × method × token → status, type, body),
// then the behaviours a table cannot show: per-request page reads, the token read live, and
// what reaches the log.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/ortak/gunluk.h"
#include "app/ortak/http_istemci.h"
#include "app/web/rotalar.h"
#include "tests/unit/web/yardimci.h"

namespace ostrevo::web::test {
namespace {

const std::string TOKEN = "gizli-Token_42";
const std::string HTML = "text/html; charset=utf-8";
const std::string METIN = "text/plain; charset=utf-8";
constexpr const char* HERHANGI = "\x01";  // body not checked

struct Satir {
  std::string yontem;
  std::string hedef;
  long durum;
  std::string tur;   // expected Content-Type ("" = none)
  std::string govde;
};

class HttpYuzeyi : public ::testing::Test {
 protected:
  void SetUp() override {
    SunucuAyari a;
    a.web_dizini = dizin.yol;
    a.token = [this] {
      std::lock_guard k(token_kilidi);
      return token;
    };
    a.kip = "sunucu";
    // These tables send many wrong tokens one after another; the guessing limit has tests of its own.
    a.token_siniri.saniyede = 100000;
    sunucu = std::make_unique<CalisanSunucu>(a, oturumlar.yankilayan());
    ASSERT_NE(sunucu->port(), 0);
  }

  HttpYanit iste(const std::string& yontem, const std::string& hedef,
                 std::vector<std::pair<std::string, std::string>> basliklar = {}) {
    HttpIstek i;
    i.yontem = yontem;
    i.url = "http://127.0.0.1:" + std::to_string(sunucu->port()) + hedef;
    i.basliklar = std::move(basliklar);
    i.sure = std::chrono::seconds(5);
    return istemci.gonder(i);
  }

  void token_ayarla(std::string t) {
    std::lock_guard k(token_kilidi);
    token = std::move(t);
  }

  WebDizini dizin;
  SahteOturumlar oturumlar;
  std::mutex token_kilidi;
  std::string token = "  " + TOKEN + "\n";  // the settings side is trimmed too
  std::unique_ptr<CalisanSunucu> sunucu;
  HttpIstemci istemci;
};

std::string baslik(const HttpYanit& y, const std::string& ad) {
  auto it = y.basliklar.find(ad);
  return it == y.basliklar.end() ? "" : it->second;
}

TEST_F(HttpYuzeyi, YolYontemTokenTablosu) {
  const std::string sayfa = WebDizini::SAYFA;
  const std::string png("\x89PNG\r\n\x1a\n\0\x01", 10);
  const std::vector<Satir> tablo = {
      {"GET", "/", 200, HTML, sayfa},
      {"GET", "/telefon", 200, HTML, sayfa},
      {"GET", "/telefon?t=herhangi", 200, HTML, sayfa},
      {"HEAD", "/telefon", 200, HTML, ""},
      {"POST", "/telefon", 405, METIN, "bu yöntem desteklenmiyor"},
      {"PUT", "/", 405, METIN, "bu yöntem desteklenmiyor"},
      {"GET", "/telefon/", 404, METIN, "bulunamadı"},
      {"GET", "/index.html", 404, METIN, "bulunamadı"},
      {"GET", "/saglik", 200, "application/json", R"({"durum": "ayakta", "kip": "sunucu"})"},
      {"HEAD", "/saglik", 200, "application/json", ""},
      {"DELETE", "/saglik", 405, METIN, "bu yöntem desteklenmiyor"},
      {"GET", "/manifest.json", 200, "application/manifest+json", R"({"name": "Ostrevo"})"},
      {"GET", "/ikon-192.png", 200, "image/png", png},
      {"HEAD", "/ikon-192.png", 200, "image/png", ""},
      {"GET", "/ikon-512.png", 404, "", ""},     // a served name, but the file is missing
      {"GET", "/ikon-64.png", 404, "", ""},      // matches the route, refused by the handler
      {"GET", "/ikon-.png", 404, METIN, "bulunamadı"},  // no digits: not even the route
      {"GET", "/ikon-1a.png", 404, METIN, "bulunamadı"},
      {"GET", "/alt/manifest.json", 404, METIN, "bulunamadı"},
      {"GET", "/%2e%2e/manifest.json", 404, METIN, "bulunamadı"},
      {"POST", "/manifest.json", 405, METIN, "bu yöntem desteklenmiyor"},
      {"GET", "/ses-isleyici.js", 200, "text/javascript; charset=utf-8", "registerProcessor('x', class {});"},
      {"GET", "/ws", 401, METIN, "yetkisiz"},
      {"GET", "/ws?t=", 401, METIN, "yetkisiz"},
      {"GET", "/ws?t=yanlis", 401, METIN, "yetkisiz"},
      {"GET", "/ws?t=GIZLI-TOKEN_42", 401, METIN, "yetkisiz"},          // case differs
      {"GET", "/ws?t=gizli-Token_4", 401, METIN, "yetkisiz"},           // a prefix
      {"GET", "/ws?t=gizli-Token_42%C4%B1", 401, METIN, "yetkisiz"},    // plus a non-ASCII letter
      {"GET", "/ws?t=gizli-Token_%C4%B02", 401, METIN, "yetkisiz"},     // same length in letters
      {"GET", "/ws?x=gizli-Token_42", 401, METIN, "yetkisiz"},
      {"HEAD", "/ws?t=yanlis", 401, METIN, ""},
      {"POST", "/ws?t=gizli-Token_42", 405, METIN, "bu yöntem desteklenmiyor"},
      // The right token but no upgrade: the handshake itself refuses.
      {"GET", "/ws?t=%20gizli-Token_42%20", 400, HERHANGI, HERHANGI},
      // The page's question before it asks for the microphone: the same check as the WebSocket's.
      {"GET", "/dogrula?t=gizli-Token_42", 204, "", ""},
      {"GET", "/dogrula?t=yanlis", 401, METIN, "yetkisiz"},
      {"GET", "/dogrula", 401, METIN, "yetkisiz"},
      {"POST", "/dogrula?t=gizli-Token_42", 405, METIN, "bu yöntem desteklenmiyor"},
  };
  for (const auto& s : tablo) {
    SCOPED_TRACE(s.yontem + " " + s.hedef);
    auto y = iste(s.yontem, s.hedef);
    ASSERT_TRUE(y.hata.empty()) << y.hata;
    EXPECT_EQ(y.durum, s.durum);
    if (s.tur != HERHANGI) EXPECT_EQ(baslik(y, "content-type"), s.tur);
    if (s.govde != HERHANGI) EXPECT_EQ(y.govde, s.govde);
    if (s.yontem == "HEAD" && s.durum == 200) {
      auto get = iste("GET", s.hedef);
      EXPECT_EQ(baslik(y, "content-length"), std::to_string(get.govde.size()));
    }
    if (s.durum == 405) EXPECT_EQ(baslik(y, "allow"), "GET, HEAD");
  }
  EXPECT_EQ(oturumlar.sayi(), 0u);
}

TEST_F(HttpYuzeyi, SayfaHerIstekteDiskten) {
  std::ofstream(dizin.yol / "telefon.html") << "ikinci";
  EXPECT_EQ(iste("GET", "/telefon").govde, "ikinci");
  std::filesystem::remove(dizin.yol / "telefon.html");
  auto y = iste("GET", "/");
  EXPECT_EQ(y.durum, 500);
  EXPECT_EQ(y.govde, "telefon.html bulunamadı");
  EXPECT_EQ(baslik(y, "content-type"), METIN);
}

TEST_F(HttpYuzeyi, TokenHerDenemedeOkunurBosTokenHicbirSeyiKabulEtmez) {
  token_ayarla("yeni-token");
  EXPECT_EQ(iste("GET", "/ws?t=" + TOKEN).durum, 401);
  EXPECT_EQ(iste("GET", "/ws?t=yeni-token").durum, 400);  // accepted, then no upgrade
  token_ayarla("   ");
  EXPECT_EQ(iste("GET", "/ws?t=").durum, 401);
  EXPECT_EQ(iste("GET", "/ws?t=%20%20%20").durum, 401);
}

TEST_F(HttpYuzeyi, GunlukteTokenYokAccessKimligiVeEsAdresiVar) {
  std::ostringstream yakalanan;
  auto hedef = std::make_shared<spdlog::sinks::ostream_sink_mt>(yakalanan);
  gunluk_hedefleri({hedef}, spdlog::level::debug);

  iste("GET", "/telefon?t=" + TOKEN, {{"Cf-Access-Authenticated-User-Email", "  ben@ornek.com \t"}});
  iste("GET", "/ws?t=" + TOKEN + "x");
  iste("GET", "/ws?t=" + TOKEN);
  iste("GET", "/");  // no Access header: no identity line
  // Without the token the header is not logged at all; with it, raw bytes are replaced and a long
  // value is cut (control characters are refused by the parser before this).
  iste("GET", "/telefon", {{"Cf-Access-Authenticated-User-Email", "sahte@ornek.com"}});
  iste("GET", "/telefon?t=yanlis", {{"Cf-Access-Authenticated-User-Email", "sahte@ornek.com"}});
  iste("GET", "/telefon?t=" + TOKEN,
       {{"Cf-Access-Authenticated-User-Email", "a\xff" "b (patron)" + std::string(400, 'u')}});
  gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info);

  std::string metin = yakalanan.str();
  EXPECT_EQ(metin.find("gizli-Token"), std::string::npos) << metin;
  EXPECT_NE(metin.find("Telefon sayfası açıldı — Access kimliği: ben@ornek.com\n"), std::string::npos) << metin;
  EXPECT_NE(metin.find("Geçersiz token ile bağlanma denemesi (127.0.0.1:"), std::string::npos) << metin;
  EXPECT_EQ(metin.find("sahte"), std::string::npos) << metin;
  EXPECT_NE(metin.find("Access kimliği: a\uFFFD" "b (patron)uuu"), std::string::npos) << metin;
  EXPECT_EQ(metin.find(std::string(300, 'u')), std::string::npos);
  std::size_t say = 0;
  for (auto i = metin.find("Access kimliği"); i != std::string::npos; i = metin.find("Access kimliği", i + 1)) ++say;
  EXPECT_EQ(say, 2u);
}

// Anyone can send wrong tokens as fast as the loopback allows; the log gets one line per interval.
TEST_F(HttpYuzeyi, GecersizTokenSelindeGunlukSatirSayisiSinirli) {
  std::ostringstream yakalanan;
  gunluk_hedefleri({std::make_shared<spdlog::sinks::ostream_sink_mt>(yakalanan)}, spdlog::level::info);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(iste("GET", "/ws?t=yanlis" + std::to_string(i)).durum, 401);
  gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info);
  std::string metin = yakalanan.str();
  EXPECT_NE(metin.find("Geçersiz token ile bağlanma denemesi"), std::string::npos) << metin;
  EXPECT_LE(std::count(metin.begin(), metin.end(), '\n'), 3) << metin;
}

// Idle connections that never send a request (or a token) cannot starve the server: past the
// bound the one that has waited longest goes, and a health check still gets its answer.
TEST(TokensizBaglantilar, SinirAsilincaEnEskiBostaOlanKapanir) {
  WebDizini dizin;
  SahteOturumlar oturumlar;
  SunucuAyari a;
  a.web_dizini = dizin.yol;
  a.token = [] { return TOKEN; };
  a.azami_tokensiz = 4;
  CalisanSunucu s(a, oturumlar.yankilayan());
  std::vector<int> soketler;
  for (int i = 0; i < 8; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adres{};
    adres.sin_family = AF_INET;
    adres.sin_port = htons(s.port());
    adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&adres), sizeof adres), 0);
    soketler.push_back(fd);
    std::this_thread::sleep_for(20ms);  // so the server sees them in this order
  }
  auto kapandi = [&](int fd) {
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
  };
  EXPECT_TRUE(bekle_ki([&] { return std::all_of(soketler.begin(), soketler.begin() + 4, kapandi); }, 3s));
  std::this_thread::sleep_for(100ms);
  for (int i = 4; i < 8; ++i) EXPECT_FALSE(kapandi(soketler[i])) << i;

  HttpIstemci istemci;
  HttpIstek i;
  i.url = "http://127.0.0.1:" + std::to_string(s.port()) + "/saglik";
  i.sure = std::chrono::seconds(5);
  EXPECT_EQ(istemci.gonder(i).durum, 200);
  for (int fd : soketler) ::close(fd);
}

TEST(RedGunlugu, AralikBasinaBirSatirAtlananSayisiyla) {
  using namespace std::chrono_literals;
  Seyrek s(10s);
  Seyrek::Saat::time_point t0{};
  EXPECT_EQ(s.izin(t0), 0u);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(s.izin(t0 + i * 1s), std::nullopt);
  EXPECT_EQ(s.izin(t0 + 10s), 5u);
  EXPECT_EQ(s.izin(t0 + 19s), std::nullopt);
  EXPECT_EQ(s.izin(t0 + 60s), 1u);
  EXPECT_EQ(s.izin(t0 + 90s), 0u);
}

// A path near the size of the largest request head, routed on a thread with a small stack (the
// desktop app runs the loop on a thread of its own).
TEST(Yonlendirme, UzunIkonYoluKucukYigindaTasmaz) {
  RotaAyari ayar{std::filesystem::temp_directory_path(), [] { return std::string("t"); }, "sunucu"};
  struct Is {
    const RotaAyari* ayar;
    int durum = 0;
  } is{&ayar};
  pthread_attr_t oz;
  pthread_attr_init(&oz);
  pthread_attr_setstacksize(&oz, 256 * 1024);
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &oz,
                [](void* p) -> void* {
                  auto* is = static_cast<Is*>(p);
                  HttpIstegi h{"GET", "/ikon-" + std::string(8000, '7') + ".png", "", "127.0.0.1:1"};
                  is->durum = std::get<HttpYaniti>(yonlendir(h, *is->ayar)).durum;
                  return nullptr;
                },
                &is),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&oz);
  EXPECT_EQ(is.durum, 404);  // the route matches; the handler serves only the three names
}

TEST(TokenDenetimi, IkiTarafKirpilirBaytlarTamEslesmeli) {
  struct {
    const char* verilen;
    const char* beklenen;
    bool gecerli;
  } tablo[] = {
      {"abc", "abc", true},      {" abc\t", "abc", true},   {"abc", "\nabc ", true},
      {"Abc", "abc", false},     {"ab", "abc", false},      {"abcd", "abc", false},
      {"", "", false},           {"  ", " ", false},        {"abc", "", false},
      {"abç", "abc", false},     {"ab\xc3", "abc", false},  {"a bc", "abc", false},
  };
  for (const auto& s : tablo) {
    EXPECT_EQ(token_gecerli(s.verilen, s.beklenen), s.gecerli) << s.verilen << " / " << s.beklenen;
  }
}

TEST(GunlukYolu, SorguAtilir) {
  EXPECT_EQ(gunluk_yolu("/ws?t=gizli"), "/ws");
  EXPECT_EQ(gunluk_yolu("/telefon"), "/telefon");
}

}  // namespace
}  // namespace ostrevo::web::test
