// A dropped phone picks up its session again, through a proxy that fails the way mobile networks
// do: cut, half-open (nothing passes, nobody is told) and stalled (what the server sends stops
// arriving). The same page comes back with its key and goes on in the same session; another key,
// a used one or a late return starts a new session, and the held one ends as a drop ends it.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <functional>
#include <sstream>

#include "app/ortak/gunluk.h"
#include "app/ortak/json.h"
#include "app/web/ws_baglantisi.h"
#include "tests/unit/web/vekil.h"
#include "tests/unit/web/ws_istemci.h"
#include "tests/unit/web/yardimci.h"

namespace ostrevo::web::test {
namespace {

const std::string TOKEN = "tok-devam";
const std::string HEDEF = "/ws?t=" + TOKEN;

SunucuAyari ayar(const WebDizini& d, std::chrono::milliseconds devam) {
  SunucuAyari a;
  a.web_dizini = d.yol;
  a.token = [] { return TOKEN; };
  a.ping_araligi = 100ms;
  a.pong_bekleme = 100ms;  // not longer than the interval: each ping starts a new wait
  a.bitis_payi = 300ms;
  a.devam_suresi = devam;
  return a;
}

struct OturumBilgisi {
  bool devam = false;
  std::string anahtar;
};

// The first message on a connection when sessions are held.
OturumBilgisi oturum_bilgisi(WsIstemci& ws) {
  auto m = ws.oku();
  EXPECT_TRUE(m && !m->ikili) << "ilk mesaj oturum değil";
  if (!m) return {};
  auto j = json::coz(m->veri);
  EXPECT_TRUE(j && json::metin_al(*j, "type") == "oturum") << m->veri;
  if (!j) return {};
  return {j->value("devam", false), json::metin_al(*j, "anahtar", "")};
}

// Audio both ways: a chunk goes up and the echoing session sends it back down.
void yanki_var(WsIstemci& ws, const std::string& parca) {
  ws.ikili_gonder(parca);
  auto m = ws.oku();
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->ikili);
  EXPECT_EQ(m->veri, parca);
}

struct GunlukYakala {
  std::ostringstream metin;
  GunlukYakala() { gunluk_hedefleri({std::make_shared<spdlog::sinks::ostream_sink_mt>(metin)}, spdlog::level::debug); }
  ~GunlukYakala() { gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info); }
  bool var(const std::string& s) { return metin.str().find(s) != std::string::npos; }
};

struct DevamTest : ::testing::Test {
  WebDizini dizin;
  SahteOturumlar oturumlar;
};

// Each way of failing, the server noticing it by itself (the drop, the missing pongs, the stuck
// writes), then the page's return measured from its new connection to audio both ways.
TEST_F(DevamTest, KopanYariAcikVeTikananBaglantidanAyniOturumaDonulur) {
  struct Durum {
    const char* ad;
    std::function<void(Vekil&)> boz;
  };
  const Durum durumlar[] = {
      {"kesildi", [](Vekil& v) { v.kes(); }},
      {"yarı açık", [](Vekil& v) { v.dondur(); }},
      {"sunucudan gelen tıkandı", [](Vekil& v) { v.sunucudan_durdur(); }},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    GunlukYakala gunluk;
    SahteOturumlar o;
    CalisanSunucu s(ayar(dizin, 5s), o.yankilayan());
    Vekil vekil(s.port());
    std::string anahtar;
    {
      WsIstemci a(vekil.port(), HEDEF);
      auto ilk = oturum_bilgisi(a);
      EXPECT_FALSE(ilk.devam);
      anahtar = ilk.anahtar;
      yanki_var(a, "ses-1");
      d.boz(vekil);
      // A stalled phone keeps talking; the server's pings and echoes go nowhere.
      try {
        for (int i = 0; i < 5; ++i) a.ikili_gonder("ses-x");
      } catch (const std::exception&) {  // a cut connection refuses at once
      }
      ASSERT_TRUE(bekle_ki([&] { return gunluk.var("tutuluyor"); }, 3s)) << gunluk.metin.str();
      a.kopar();
    }
    EXPECT_EQ(o.sayi(), 1u);
    EXPECT_FALSE(o.kayit(0)->girdi_bitti);

    auto t0 = std::chrono::steady_clock::now();
    WsIstemci b(vekil.port(), HEDEF + "&d=" + anahtar);
    auto donus = oturum_bilgisi(b);
    yanki_var(b, "ses-2");
    auto ms = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    std::cout << "# " << d.ad << ": dönüşten iki yönlü sese " << ms.count() / 1000.0 << " ms\n";
    EXPECT_TRUE(donus.devam);
    EXPECT_NE(donus.anahtar, anahtar);
    EXPECT_FALSE(donus.anahtar.empty());
    EXPECT_EQ(o.sayi(), 1u) << "yeni oturum açıldı";
    EXPECT_EQ(s.oturum_sayisi(), 1u);
    EXPECT_TRUE(gunluk.var("Telefon geri döndü (token); oturum sürüyor"));

    b.kapat();
    ASSERT_TRUE(bekle_ki([&] { return o.kayit(0)->kayit_yazildi.load(); }, 2s));
    EXPECT_TRUE(o.kayit(0)->girdi_bitti);
    EXPECT_FALSE(o.kayit(0)->iptal_edildi);
    EXPECT_FALSE(gunluk.var(anahtar)) << "devam anahtarı günlüğe yazıldı";
    EXPECT_FALSE(gunluk.var(donus.anahtar)) << "devam anahtarı günlüğe yazıldı";
  }
}

// A phone back before the server has noticed anything (a half-open connection still counts as
// alive): the new connection takes over and the old one is dropped.
TEST_F(DevamTest, SunucuFarkEtmedenDonenTelefonEskiBaglantiyiDevralir) {
  auto a_ayar = ayar(dizin, 5s);
  a_ayar.ping_araligi = 10s;
  CalisanSunucu s(a_ayar, oturumlar.yankilayan());
  Vekil vekil(s.port());
  WsIstemci a(vekil.port(), HEDEF, {}, 1s);
  auto ilk = oturum_bilgisi(a);
  yanki_var(a, "ses-1");
  vekil.dondur();

  WsIstemci b(s.port(), HEDEF + "&d=" + ilk.anahtar);
  EXPECT_TRUE(oturum_bilgisi(b).devam);
  yanki_var(b, "ses-2");
  EXPECT_EQ(oturumlar.sayi(), 1u);
  EXPECT_EQ(oturumlar.kayit(0)->parca_sayisi, 2u);
}

// A used key, someone else's key and a late return each start a new session; a session whose
// phone stayed away ends by itself after the time, as a drop ended it before, and writes its
// records. A goodbye (a normal close) is not held at all; the page's "coming back" close is.
TEST_F(DevamTest, EskiAnahtarGecSonraVeVedaYeniOturumdur) {
  CalisanSunucu s(ayar(dizin, 400ms), oturumlar.yankilayan());
  std::string k1;
  {
    WsIstemci a(s.port(), HEDEF);
    k1 = oturum_bilgisi(a).anahtar;
    a.kopar();
  }
  std::string k2;
  {
    WsIstemci b(s.port(), HEDEF + "&d=" + k1);
    auto bilgi = oturum_bilgisi(b);
    ASSERT_TRUE(bilgi.devam);
    k2 = bilgi.anahtar;
    WsIstemci eski(s.port(), HEDEF + "&d=" + k1);
    EXPECT_FALSE(oturum_bilgisi(eski).devam) << "kullanılmış anahtar geçti";
    eski.kapat();
    b.kapat(DEVAM_KAPANIS_KODU);
  }
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 2 && oturumlar.kayit(1)->kayit_yazildi; }));
  auto ilk = oturumlar.kayit(0);
  EXPECT_FALSE(ilk->girdi_bitti) << "sayfanın dönüş kapanışı oturumu bitirdi";

  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(bekle_ki([&] { return ilk->kayit_yazildi.load(); }, 2s));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 200ms);
  EXPECT_TRUE(ilk->girdi_bitti);
  EXPECT_FALSE(ilk->iptal_edildi);

  WsIstemci gec(s.port(), HEDEF + "&d=" + k2);
  EXPECT_FALSE(oturum_bilgisi(gec).devam) << "süresi dolan oturuma dönüldü";
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 3; }));
  auto bas = std::chrono::steady_clock::now();
  gec.kapat();
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.kayit(2)->kayit_yazildi.load(); }, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - bas, 300ms) << "veda eden telefonun oturumu tutuldu";
  EXPECT_TRUE(bekle_ki([&] { return s.oturum_sayisi() == 0; }));
}

// Stopping the server does not wait for a held phone: the session ends and writes its records.
TEST_F(DevamTest, SunucuDururkenTutulanOturumBeklenmez) {
  auto s = std::make_unique<CalisanSunucu>(ayar(dizin, 30s), oturumlar.yankilayan());
  {
    WsIstemci a(s->port(), HEDEF);
    oturum_bilgisi(a);
    a.kopar();
  }
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 1; }));
  auto bas = std::chrono::steady_clock::now();
  EXPECT_TRUE(s->durdur(5s) != nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - bas, 2s);
  EXPECT_TRUE(oturumlar.kayit(0)->kayit_yazildi);
  EXPECT_FALSE(oturumlar.kayit(0)->iptal_edildi);
}

}  // namespace
}  // namespace ostrevo::web::test
