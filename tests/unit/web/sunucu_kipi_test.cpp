// The server-only run mode: an interrupt ends it cleanly with 0 after the sessions' closing
// steps; a port that is taken ends it at once with a message and 1.
#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include "app/web/sunucu_kipi.h"
#include "tests/unit/web/ws_istemci.h"
#include "tests/unit/web/yardimci.h"

namespace ostrevo::web::test {
namespace {

TEST(SunucuKipi, KesmeOturumlariKapatipSifirlaDoner) {
  WebDizini dizin;
  SahteOturumlar oturumlar;
  std::promise<unsigned short> port;
  SunucuAyari a;
  // Port 0 lets the system pick a free port; the real number arrives through hazir.
  a.port = 0;
  a.web_dizini = dizin.yol;
  a.token = [] { return std::string("t"); };
  // Hands the port over to the test's thread. A promise takes one value, so a second call would
  // throw.
  a.hazir = [&](unsigned short p) { port.set_value(p); };
  auto sonuc = std::async(std::launch::async, [&] { return sunucu_kipini_calistir(a, oturumlar.yankilayan()); });
  auto f = port.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  WsIstemci telefon(f.get(), "/ws?t=t");
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 1; }));
  std::thread okuyucu([&] { telefon.oku(); });  // answers the closing handshake

  ::kill(::getpid(), SIGINT);
  ASSERT_EQ(sonuc.wait_for(10s), std::future_status::ready);
  // oku() runs on this thread, so it must end before the close code and reason are read from the
  // same object.
  okuyucu.join();
  EXPECT_EQ(sonuc.get(), 0);
  EXPECT_TRUE(oturumlar.kayit(0)->kayit_yazildi);
  EXPECT_EQ(telefon.kapanis_kodu(), 1001);
  EXPECT_EQ(telefon.kapanis_nedeni(), "kapaniyor");
}

TEST(SunucuKipi, DoluPortMesajVeBirle) {
  WebDizini dizin;
  SahteOturumlar oturumlar;
  SunucuAyari a;
  a.web_dizini = dizin.yol;
  a.token = [] { return std::string("t"); };
  CalisanSunucu ilk(a, oturumlar.yankilayan());
  a.host = "127.0.0.1";
  // The second start aims at the port ilk is already listening on, so it cannot listen there.
  a.port = ilk.port();
  ::testing::internal::CaptureStderr();
  // No interrupt is sent here, so the call has to come back by itself; stderr is captured around
  // it because the message is checked too.
  int sonuc = sunucu_kipini_calistir(a, oturumlar.yankilayan());
  std::string hata = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(sonuc, 1);
  EXPECT_NE(hata.find("Telefon sunucusu başlatılamadı: 127.0.0.1:" + std::to_string(ilk.port()) +
                      " dinlenemiyor (adres kullanımda)"),
            std::string::npos)
      << hata;
}

}  // namespace
}  // namespace ostrevo::web::test
