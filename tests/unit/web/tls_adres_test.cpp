// The phone server over TLS, its start-up errors, and the addresses it shows.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <fstream>

#include "app/saglayici/ws_baglanti.h"
#include "app/web/sunucu_tls.h"
#include "app/web/telefon_adresi.h"
#include "tests/fakes/sahte_ws.h"
#include "tests/unit/web/yardimci.h"

namespace ostrevo::web::test {
namespace {

namespace fs = std::filesystem;

// Certificates are made once for the whole suite and shared through static members, so tests must
// treat them as read-only; files a test adds go into the same directory, which is removed after
// the last test.
class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's files.
    dizin_ = fs::temp_directory_path() / ("ostrevo-tls-" + std::to_string(::getpid()));
    fs::create_directories(dizin_);
    ca_ = sahte::test_ca_uret(dizin_);
    yerel_ = sahte::test_sertifikasi_uret(ca_, dizin_, {"127.0.0.1"}, "yerel");
    // Signed by the same CA but with its own key: a valid pair by itself, which gives the mismatch
    // case below a key that reads well and still does not belong to yerel_'s certificate.
    baska_ = sahte::test_sertifikasi_uret(ca_, dizin_, {"baska.example"}, "baska");
  }
  static void TearDownTestSuite() { fs::remove_all(dizin_); }
  static inline fs::path dizin_;
  static inline sahte::TestCa ca_;
  static inline sahte::TlsDosyalari yerel_, baska_;
};

// Each file that cannot serve stops the start with a Turkish message that names it.
TEST_F(Tls, BozukYaDaEksikDosyaAdiylaSoylenir) {
  const fs::path bozuk = dizin_ / "bozuk.pem";
  // The file exists and has the PEM markers, but its body is not a certificate, so it gets past
  // the checks for a missing file and fails when it is parsed.
  std::ofstream(bozuk) << "-----BEGIN CERTIFICATE-----\nbu bir sertifika değil\n-----END CERTIFICATE-----\n";
  const fs::path yok = dizin_ / "yok.pem";
  // Each row starts from the good yerel_ pair and replaces one of its two files, so the expected
  // message can come only from that file or from the pair not matching.
  struct Durum {
    fs::path sertifika, anahtar;
    std::string beklenen;
  } durumlar[] = {
      {yok, yerel_.anahtar, "TLS sertifikası (tls_sertifika) dosyası yok: " + yok.string()},
      {yerel_.sertifika, yok, "TLS anahtarı (tls_anahtar) dosyası yok: " + yok.string()},
      {dizin_, yerel_.anahtar, "TLS sertifikası (tls_sertifika) bir dosya değil: " + dizin_.string()},
      {bozuk, yerel_.anahtar, "TLS sertifikası okunamadı (" + bozuk.string() + ")"},
      {yerel_.sertifika, bozuk, "TLS anahtarı okunamadı (" + bozuk.string() + ")"},
      {yerel_.sertifika, baska_.anahtar, "TLS sertifikası ile anahtarı birbirine ait değil (" +
                                             yerel_.sertifika.string() + ", " + baska_.anahtar.string() + ")"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.beklenen);
    try {
      TlsBaglami b(d.sertifika, d.anahtar);
      ADD_FAILURE() << "hata bekleniyordu";
    } catch (const SunucuHatasi& h) {
      const std::string m = h.what();
      // rfind with position 0 can match only at the very start, so a result of 0 means the message
      // begins with this prefix.
      EXPECT_EQ(m.rfind("Telefon sunucusu başlatılamadı: ", 0), 0u) << m;
      EXPECT_NE(m.find(d.beklenen), std::string::npos) << m;
    }
  }
  // The counter-check: the untouched pair loads, so the failures above come from the replaced
  // files.
  EXPECT_NO_THROW(TlsBaglami(yerel_.sertifika, yerel_.anahtar));
}

// The page's WebSocket over TLS on the server's port: a session gets the phone's audio and its
// answer comes back, through the same handler as without TLS.
TEST_F(Tls, WssUzerindenSesGiderVeGelir) {
  WebDizini web;
  SahteOturumlar oturumlar;
  SunucuAyari a;
  a.web_dizini = web.yol;
  a.token = [] { return std::string("tls-token"); };
  a.tls = std::make_shared<TlsBaglami>(yerel_.sertifika, yerel_.anahtar);
  CalisanSunucu sunucu(a, oturumlar.yankilayan());
  ASSERT_NE(sunucu.port(), 0);

  boost::asio::io_context io;
  auto sonuc = boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<std::string> {
        ws::Secenekler s;
        // The test CA is in no system store; the client needs its file to verify the server's
        // certificate.
        s.ca_dosyasi = ca_.sertifika.string();
        s.acilis_suresi = 5s;
        auto b = co_await ws::Baglanti::ac("wss://127.0.0.1:" + std::to_string(sunucu.port()) + "/ws?t=tls-token", s);
        co_await b.gonder(std::string(640, '\x07'), false);
        std::string gelen;
        // Text messages are skipped until the first binary one. If al gives nothing, the loop ends
        // with gelen empty and the comparison with the 640 bytes fails.
        while (gelen.empty()) {
          auto m = co_await b.al(5s);
          if (!m) break;
          if (!m->metin) gelen = m->veri;
        }
        co_await b.kapat();
        co_return gelen;
      },
      boost::asio::use_future);
  // Returns as soon as the coroutine is done; 15 seconds is only the upper limit.
  io.run_for(15s);
  // The loop no longer runs, so an unfinished coroutine would make get() block forever; this check
  // stops the test first.
  ASSERT_EQ(sonuc.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(sonuc.get(), std::string(640, '\x07'));
  EXPECT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 1u; }));
}

// What a person is shown: never an unspecified host or port, never the token in a link without
// reason, the public address when one is set.
TEST(TelefonAdresi, GorunenAdresler) {
  const auto hepsi = dinlenen_hostlar("0.0.0.0");
  ASSERT_FALSE(hepsi.empty());
  EXPECT_EQ(hepsi.front(), "127.0.0.1");
  for (const auto& h : hepsi) {
    EXPECT_NE(h, "0.0.0.0");
    EXPECT_EQ(h.find(':'), std::string::npos) << h;  // IPv4 only for an IPv4 wildcard
  }
  const auto alti = dinlenen_hostlar("::");
  ASSERT_FALSE(alti.empty());
  // An IPv6 host comes in brackets, since in a URL its colons would otherwise run into the port's.
  EXPECT_EQ(alti.front(), "[::1]");
  EXPECT_EQ(dinlenen_hostlar(" 192.168.1.20 "), std::vector<std::string>{"192.168.1.20"});
  EXPECT_EQ(dinlenen_hostlar("::1"), std::vector<std::string>{"[::1]"});

  Ayarlar a;
  a.web_host = "127.0.0.1";
  EXPECT_EQ(telefon_baglantisi(a, 9001, "tok"), "http://127.0.0.1:9001/telefon?t=tok");
  a.tls_sertifika = "/s.pem";
  EXPECT_EQ(telefon_baglantisi(a, 9001, "tok"), "http://127.0.0.1:9001/telefon?t=tok");  // a key is needed too
  a.tls_anahtar = "/a.pem";
  EXPECT_EQ(telefon_baglantisi(a, 9001, "tok"), "https://127.0.0.1:9001/telefon?t=tok");
  // Spaces and the final slash go, a missing scheme becomes https, and a given http stays although
  // a certificate and key are set.
  for (const auto& [ayar, beklenen] : std::vector<std::pair<std::string, std::string>>{
           {" https://ornek.trycloudflare.com/ ", "https://ornek.trycloudflare.com"},
           {"masam.local:8765", "https://masam.local:8765"},
           {"http://ev.example", "http://ev.example"}}) {
    a.telefon_adresi = ayar;
    EXPECT_EQ(genel_adres(a), beklenen);
    EXPECT_EQ(telefon_baglantisi(a, 9001, "tok"), beklenen + "/telefon?t=tok");
  }
  // Only blanks count as no address at all.
  a.telefon_adresi = "  ";
  EXPECT_FALSE(genel_adres(a));
}

}  // namespace
}  // namespace ostrevo::web::test
