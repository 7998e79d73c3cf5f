// The phone WebSocket against the real server with fake sessions: several phones at once, the
// size limit, phones that leave or stop answering, and the shutdown.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <sstream>
#include <thread>

#include "app/ortak/gunluk.h"
#include "app/ortak/json.h"
#include "tests/fakes/kotu_cerceveler.h"
#include "tests/unit/web/ws_istemci.h"
#include "tests/unit/web/yardimci.h"

namespace ostrevo::web::test {
namespace {

const std::string TOKEN = "tok-123";
const std::string HEDEF = "/ws?t=" + TOKEN;

SunucuAyari ayar(const WebDizini& d) {
  SunucuAyari a;
  a.web_dizini = d.yol;
  a.token = [] { return TOKEN; };
  return a;
}

bool kapandi(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& h) {
    return h.code() == boost::asio::error::operation_aborted;
  } catch (...) {
  }
  return false;
}

struct WsTest : ::testing::Test {
  WebDizini dizin;
  SahteOturumlar oturumlar;
};

TEST_F(WsTest, IkiTelefonAyniAndaHerbiriKendiOturumunda) {
  CalisanSunucu s(ayar(dizin), oturumlar.yankilayan());
  WsIstemci a(s.port(), HEDEF);
  WsIstemci b(s.port(), HEDEF);
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 2; }));
  EXPECT_EQ(s.oturum_sayisi(), 2u);

  for (int i = 0; i < 20; ++i) {
    a.ikili_gonder("a-" + std::to_string(i));
    b.ikili_gonder("b-" + std::to_string(i));
  }
  for (int i = 0; i < 20; ++i) {
    auto ma = a.oku();
    auto mb = b.oku();
    ASSERT_TRUE(ma && mb);
    EXPECT_TRUE(ma->ikili);
    EXPECT_EQ(ma->veri, "a-" + std::to_string(i));
    EXPECT_EQ(mb->veri, "b-" + std::to_string(i));
  }
  auto k = oturumlar.kayitlar();
  EXPECT_NE(k[0]->kanal, k[1]->kanal);
  EXPECT_EQ(k[0]->kaynak, "uzak");
  EXPECT_EQ(k[0]->parca_sayisi, 20u);
  EXPECT_EQ(k[1]->parca_sayisi, 20u);

  a.kapat();  // one phone leaving does not touch the other
  ASSERT_TRUE(bekle_ki([&] { return k[0]->kayit_yazildi.load(); }));
  b.ikili_gonder("hala");
  auto m = b.oku();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->veri, "hala");
  EXPECT_FALSE(k[1]->girdi_bitti);
}

TEST_F(WsTest, MetinAtlanirTemizleClearMesajiGonderir) {
  CalisanSunucu s(ayar(dizin), oturumlar.yankilayan());
  WsIstemci a(s.port(), HEDEF);
  a.metin_gonder("yok say");
  a.ikili_gonder("C");  // the fake session answers this with temizle()
  a.ikili_gonder("ses");
  auto m1 = a.oku();
  ASSERT_TRUE(m1);
  EXPECT_FALSE(m1->ikili);
  EXPECT_EQ(json::coz(m1->veri), Json({{"type", "clear"}}));
  auto m2 = a.oku();
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->veri, "ses");
  EXPECT_EQ(oturumlar.kayit(0)->parca_sayisi, 2u);
}

TEST_F(WsTest, DortMiBUstuMesaj1009IleKapatirGirdiyiBitirir) {
  CalisanSunucu s(ayar(dizin), oturumlar.yankilayan());
  WsIstemci a(s.port(), HEDEF);
  const std::size_t sinir = 4 * 1024 * 1024;
  a.ikili_gonder(std::string(sinir, 'x'));  // exactly the limit passes
  auto yanki = a.oku();
  ASSERT_TRUE(yanki);
  EXPECT_EQ(yanki->veri.size(), sinir);
  a.ikili_gonder(std::string(sinir + 1, 'x'));
  EXPECT_FALSE(a.oku());
  EXPECT_EQ(a.kapanis_kodu(), 1009);
  auto k = oturumlar.kayit(0);
  ASSERT_TRUE(bekle_ki([&] { return k->kayit_yazildi.load(); }));
  EXPECT_TRUE(k->girdi_bitti);
  EXPECT_EQ(k->parca_sayisi, 1u);
}

// Hostile lengths from a phone end only that phone's connection, with the right close code: the
// session sees its input end and finishes, the server stays up for the next phone. A message
// exactly at the limit still comes through.
TEST_F(WsTest, KotuCercevelerYalnizcaOTelefonuKapatir) {
  auto a = ayar(dizin);
  a.azami_mesaj = sahte::KOTU_SINIR;
  CalisanSunucu s(a, oturumlar.yankilayan());
  std::size_t oturum = 0;
  for (const auto& d : sahte::kotu_diziler(true)) {
    SCOPED_TRACE(d.ad);
    WsIstemci telefon(s.port(), HEDEF);
    telefon.ham_gonder(d.baytlar);
    const auto yanit = telefon.oku();
    ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() > oturum; }));
    auto k = oturumlar.kayit(oturum++);
    if (d.kod == 0) {
      ASSERT_TRUE(yanit);
      EXPECT_EQ(yanit->veri.size(), d.teslim);
      telefon.kapat();
    } else {
      EXPECT_FALSE(yanit);
      EXPECT_EQ(telefon.kapanis_kodu(), d.kod);
    }
    ASSERT_TRUE(bekle_ki([&] { return k->kayit_yazildi.load(); }));
    EXPECT_TRUE(k->girdi_bitti);
  }
  bekle_ki([&] { return s.oturum_sayisi() == 0; });
  EXPECT_EQ(s.oturum_sayisi(), 0u);
  EXPECT_TRUE(kapandi(s.durdur()));
}

// A reader that stops by an exception (here the allocation for a frame the limit lets through
// fails) still ends the phone's input and drops its connection: the session finishes, the
// keep-alive stops instead of pinging a connection nobody reads, and the server stops as usual.
TEST_F(WsTest, IstisnaylaBitenOkuyucuOturumuVeBekciyiBitirir) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "ASan bu boyutta bir ayırmayı hata sayıp süreci bitirir";
#endif
#endif
  auto a = ayar(dizin);
  a.azami_mesaj = SIZE_MAX;
  a.ping_araligi = 50ms;
  a.pong_bekleme = 50ms;
  CalisanSunucu s(a, oturumlar.yankilayan());
  WsIstemci telefon(s.port(), HEDEF);
  telefon.ham_gonder(sahte::ham_cerceve(0x82, std::uint64_t{1} << 62, 127, true));
  EXPECT_FALSE(telefon.oku());
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 1 && oturumlar.kayit(0)->kayit_yazildi.load(); }));
  EXPECT_TRUE(oturumlar.kayit(0)->girdi_bitti);
  ASSERT_TRUE(bekle_ki([&] { return s.oturum_sayisi() == 0; }));
  EXPECT_TRUE(kapandi(s.durdur(2s)));
}

// The page decides from the close frame whether to stay stopped, reconnect at once or back off;
// a session that fails without closing still sends one (never a bare drop).
TEST_F(WsTest, OturumSonuTelefonaKodVeGerekceIleBildirilir) {
  struct Durum {
    OturumFabrikasi fabrika;
    int kod;
    std::string gerekce;
  };
  for (const auto& d : {Durum{oturumlar.bitiren(KapanisNedeni::istekle), 1000, "dinleme_bitti"},
                        Durum{oturumlar.bitiren(KapanisNedeni::temsilci_degisti), 1000, "temsilci_degisti"},
                        Durum{oturumlar.bitiren(KapanisNedeni::hata), 1011, "hata"},
                        Durum{oturumlar.patlayan(), 1011, "hata"}}) {
    CalisanSunucu s(ayar(dizin), d.fabrika);
    WsIstemci a(s.port(), HEDEF);
    a.ikili_gonder("ses");
    EXPECT_FALSE(a.oku());
    EXPECT_EQ(a.kapanis_kodu(), d.kod) << d.gerekce;
    EXPECT_EQ(a.kapanis_nedeni(), d.gerekce);
  }
}

TEST_F(WsTest, KopanTelefonOturumunuHemenBitirir) {
  std::ostringstream yakalanan;
  gunluk_hedefleri({std::make_shared<spdlog::sinks::ostream_sink_mt>(yakalanan)}, spdlog::level::info);
  {
    CalisanSunucu s(ayar(dizin), oturumlar.yankilayan());
    WsIstemci a(s.port(), HEDEF, {{"Cf-Access-Authenticated-User-Email", " ben@ornek.com "}});
    ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 1; }));
    auto k = oturumlar.kayit(0);
    auto t0 = std::chrono::steady_clock::now();
    a.kopar();  // no closing handshake: the TCP connection just goes
    ASSERT_TRUE(bekle_ki([&] { return k->kayit_yazildi.load(); }, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_TRUE(k->girdi_bitti);
    EXPECT_FALSE(k->iptal_edildi);
    ASSERT_TRUE(bekle_ki([&] { return s.oturum_sayisi() == 0; }));
  }
  gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info);
  EXPECT_NE(yakalanan.str().find("Telefon bağlandı (ben@ornek.com)"), std::string::npos) << yakalanan.str();
  EXPECT_NE(yakalanan.str().find("Telefon ayrıldı (ben@ornek.com)"), std::string::npos) << yakalanan.str();
  EXPECT_EQ(yakalanan.str().find(TOKEN), std::string::npos);
}

TEST_F(WsTest, TelefonGidinceKendiBitmeyenOturumPaySonundaIptalEdilir) {
  auto a = ayar(dizin);
  a.ping_araligi = 100ms;
  a.pong_bekleme = 100ms;
  a.bitis_payi = 300ms;
  CalisanSunucu s(a, oturumlar.sagir(1));
  WsIstemci istemci(s.port(), HEDEF);
  istemci.ikili_gonder("ses");
  std::shared_ptr<OturumKaydi> k;
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 1 && oturumlar.kayit(0)->parca_sayisi == 1; }));
  k = oturumlar.kayit(0);
  auto t0 = std::chrono::steady_clock::now();
  istemci.kopar();
  ASSERT_TRUE(bekle_ki([&] { return k->kayit_yazildi.load(); }, 3s));
  EXPECT_TRUE(k->iptal_edildi);  // it never ends by itself: the server cancelled it
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  EXPECT_TRUE(bekle_ki([&] { return s.oturum_sayisi() == 0; }));
}

// A session still setting up its provider has not read yet: the socket is read for it, and a
// phone that leaves ends the setup at once instead of after the grace period.
TEST_F(WsTest, KurulumdakiOturumPingleriKarsilanirTelefonGidinceHemenIptalEdilir) {
  auto a = ayar(dizin);
  a.ping_araligi = 100ms;
  a.pong_bekleme = 100ms;
  a.bitis_payi = 5s;
  CalisanSunucu s(a, oturumlar.sagir());
  WsIstemci istemci(s.port(), HEDEF, {}, 800ms);
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 1; }));
  auto k = oturumlar.kayit(0);
  istemci.ikili_gonder("erken ses");
  auto bas = std::chrono::steady_clock::now();
  EXPECT_FALSE(istemci.oku());  // 800 ms of answering pings, then the phone goes
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_GE(t0 - bas, 750ms);  // not dropped early for a missing pong
  EXPECT_GE(istemci.ping_anlari().size(), 4u);
  ASSERT_TRUE(bekle_ki([&] { return k->kayit_yazildi.load(); }, 3s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_TRUE(k->iptal_edildi);
  EXPECT_TRUE(bekle_ki([&] { return s.oturum_sayisi() == 0; }));
}

// A hang-up: the session sees the end of its input and closes its transport; its records may
// take longer than the grace period without being cut short or logged as a failure.
TEST_F(WsTest, NormalKapanisUzunKayitAdimlarindaIptalEdilmezHataYazilmaz) {
  std::ostringstream yakalanan;
  gunluk_hedefleri({std::make_shared<spdlog::sinks::ostream_sink_mt>(yakalanan)}, spdlog::level::info);
  auto a = ayar(dizin);
  a.bitis_payi = 100ms;
  oturumlar.kapanis_suresi = 600ms;
  {
    CalisanSunucu s(a, oturumlar.yankilayan());
    WsIstemci istemci(s.port(), HEDEF);
    istemci.ikili_gonder("ses");
    ASSERT_TRUE(istemci.oku());
    auto k = oturumlar.kayit(0);
    istemci.kopar();
    ASSERT_TRUE(bekle_ki([&] { return k->kayit_yazildi.load(); }, 3s));
    EXPECT_FALSE(k->iptal_edildi);
    EXPECT_TRUE(bekle_ki([&] { return s.oturum_sayisi() == 0; }));
  }
  gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info);
  EXPECT_EQ(yakalanan.str().find("hata"), std::string::npos) << yakalanan.str();
  EXPECT_EQ(yakalanan.str().find("iptal"), std::string::npos) << yakalanan.str();
}

TEST_F(WsTest, PinglerBeklemeSuresiEklenmedenAraliklaGider) {
  auto a = ayar(dizin);
  a.ping_araligi = 100ms;
  a.pong_bekleme = 90ms;
  CalisanSunucu s(a, oturumlar.yankilayan());
  WsIstemci istemci(s.port(), HEDEF, {}, 1200ms);
  EXPECT_FALSE(istemci.oku());
  auto p = istemci.ping_anlari();
  ASSERT_GE(p.size(), 5u);
  // With the wait added each gap would be 190 ms.
  auto ortalama = (p.back() - p.front()) / (p.size() - 1);
  EXPECT_LT(ortalama, 145ms);
  EXPECT_GT(ortalama, 80ms);
}

TEST_F(WsTest, PingeYanitVermeyenTelefonDusurulurSesGondereneDokunulmaz) {
  auto a = ayar(dizin);
  a.ping_araligi = 100ms;
  a.pong_bekleme = 100ms;
  CalisanSunucu s(a, oturumlar.yankilayan());
  WsIstemci sessiz(s.port(), HEDEF);    // never reads, so never answers a ping
  WsIstemci konusan(s.port(), HEDEF);   // never reads either, but keeps sending audio
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 2; }));
  auto k_sessiz = oturumlar.kayit(0);
  auto k_konusan = oturumlar.kayit(1);
  for (int i = 0; i < 25; ++i) {
    konusan.ikili_gonder("ses");
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(bekle_ki([&] { return k_sessiz->kayit_yazildi.load(); }, 2s));
  EXPECT_TRUE(k_sessiz->girdi_bitti);
  EXPECT_FALSE(k_konusan->girdi_bitti);
  EXPECT_EQ(k_konusan->parca_sayisi, 25u);
}

TEST_F(WsTest, KapanistaSoketlerKapanirOturumlarKayitYazarSonraCalistirDoner) {
  std::optional<CalisanSunucu> s;
  s.emplace(ayar(dizin), oturumlar.yankilayan());
  auto port = s->port();
  WsIstemci p1(port, HEDEF);
  WsIstemci p2(port, HEDEF);
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 2; }));

  // Both phones wait in a read (which answers the closing handshake); the shutdown ends it.
  std::optional<AlinanMesaj> p1_son, p2_son;
  std::thread okuyucu1([&] { p1_son = p1.oku(); });
  std::thread okuyucu2([&] { p2_son = p2.oku(); });
  auto e = s->durdur();
  okuyucu1.join();
  okuyucu2.join();
  ASSERT_TRUE(s->durdu());
  EXPECT_TRUE(kapandi(e));
  for (auto& k : oturumlar.kayitlar()) {
    EXPECT_TRUE(k->kayit_yazildi);  // written before calistir returned
    EXPECT_TRUE(k->girdi_bitti);
    EXPECT_FALSE(k->iptal_edildi);
  }
  for (auto* p : {&p1, &p2}) {
    EXPECT_EQ(p->kapanis_kodu(), 1001);
    EXPECT_EQ(p->kapanis_nedeni(), "kapaniyor");
  }
  EXPECT_FALSE(p1_son);
  EXPECT_FALSE(p2_son);
  EXPECT_THROW(WsIstemci(port, HEDEF), std::exception);  // no longer listening
}

TEST_F(WsTest, KapanistaOkumayanOturumIptalEdilirAmaKapanisAdimlariBiter) {
  auto a = ayar(dizin);
  a.bitis_payi = 100ms;
  CalisanSunucu s(a, oturumlar.sagir());
  WsIstemci p(s.port(), HEDEF);
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 1; }));
  std::thread okuyucu([&] { p.oku(); });
  auto e = s.durdur();
  okuyucu.join();
  EXPECT_TRUE(kapandi(e));
  EXPECT_TRUE(oturumlar.kayit(0)->iptal_edildi);
  EXPECT_TRUE(oturumlar.kayit(0)->kayit_yazildi);
}

// The start-up error of a second server on a port already held; empty when it started.
std::string dolu_port_hatasi(SunucuAyari a, OturumFabrikasi fabrika, boost::asio::io_context& io) {
  TelefonSunucusu ikinci(std::move(a), std::move(fabrika));
  std::exception_ptr sonuc;
  boost::asio::co_spawn(io, ikinci.calistir(), [&](std::exception_ptr e) { sonuc = e; });
  io.run_for(10s);
  try {
    if (sonuc) std::rethrow_exception(sonuc);
  } catch (const SunucuHatasi& h) {
    return h.what();
  } catch (...) {
    return "başka bir hata";
  }
  return "";
}

// A port in use: where, why, who may hold it and what to change.
TEST_F(WsTest, DoluPortAnlasilirHataVerir) {
  CalisanSunucu ilk(ayar(dizin), oturumlar.yankilayan());
  boost::asio::io_context io;
  auto a = ayar(dizin);
  a.host = "127.0.0.1";
  a.port = ilk.port();
  const std::string h = dolu_port_hatasi(a, oturumlar.yankilayan(), io);
  EXPECT_NE(h.find("127.0.0.1:" + std::to_string(ilk.port()) + " dinlenemiyor (adres kullanımda)"), std::string::npos)
      << h;
  // The holder answers the health check: it is another of ours.
  EXPECT_NE(h.find("Bu portu çalışmakta olan başka bir Ostrevo kullanıyor: onu kapat ya da bu çalıştırma için "
                   "ayarlarda web_port'u değiştir."),
            std::string::npos)
      << h;

  // Something that is not ours: which command shows the holder.
  boost::asio::io_context io2;
  boost::asio::ip::tcp::acceptor tutan(io2, {boost::asio::ip::make_address("127.0.0.1"), 0});
  a.port = tutan.local_endpoint().port();
  const std::string h2 = dolu_port_hatasi(a, oturumlar.yankilayan(), io2);
  EXPECT_NE(h2.find("Bu portu başka bir program kullanıyor (hangisi olduğunu 'ss -ltnp sport = :" +
                    std::to_string(a.port) + "' gösterir): onu kapat ya da ayarlarda web_port'u değiştir."),
            std::string::npos)
      << h2;
}

}  // namespace
}  // namespace ostrevo::web::test
