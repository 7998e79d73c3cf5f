// The server-only run mode: an interrupt ends it cleanly with 0 after the sessions' closing
// steps, whose slow work gets a grace period; a second interrupt ends it at once with 1; a port
// that is taken ends it at once with a message and 1.
#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include <boost/asio/this_coro.hpp>

#include "app/ortak/havuz.h"
#include "app/web/sunucu_kipi.h"
#include "tests/fakes/bekletici.h"
#include "tests/unit/web/ws_istemci.h"
#include "tests/unit/web/yardimci.h"

namespace ostrevo::web::test {
namespace {

TEST(SunucuKipi, KesmeOturumlariKapatipSifirlaDoner) {
  WebDizini dizin;
  SahteOturumlar oturumlar;
  std::promise<unsigned short> port;
  SunucuAyari a;
  a.port = 0;
  a.web_dizini = dizin.yol;
  a.token = [] { return std::string("t"); };
  a.hazir = [&](unsigned short p) { port.set_value(p); };
  auto sonuc = std::async(std::launch::async, [&] { return sunucu_kipini_calistir(a, oturumlar.yankilayan()); });
  auto f = port.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  WsIstemci telefon(f.get(), "/ws?t=t");
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 1; }));
  std::thread okuyucu([&] { telefon.oku(); });  // answers the closing handshake

  ::kill(::getpid(), SIGINT);
  ASSERT_EQ(sonuc.wait_for(10s), std::future_status::ready);
  okuyucu.join();
  EXPECT_EQ(sonuc.get(), 0);
  EXPECT_TRUE(oturumlar.kayit(0)->kayit_yazildi);
  EXPECT_EQ(telefon.kapanis_kodu(), 1001);
  EXPECT_EQ(telefon.kapanis_nedeni(), "kapaniyor");
}

// A session whose closing steps outlive the shutdown: like a live session it finishes them
// whatever cancels it, writes its record first, then waits for work of the given kind.
struct UzunKapanis {
  OturumFabrikasi fabrika(IsTuru tur) {
    return [this, tur](std::shared_ptr<Tasima> kanal) -> asio::awaitable<void> {
      co_await asio::this_coro::reset_cancellation_state(
          [](asio::cancellation_type) { return asio::cancellation_type::none; });
      ++oturum;
      while (co_await kanal->al()) {
      }
      co_await kanal->kapat();
      kayit = true;
      try {
        co_await havuzda(bekletici.is(1), tur);
      } catch (const IsBirakildi&) {
        birakildi = true;
      }
    };
  }
  ostrevo::test::Bekletici bekletici;
  std::atomic<int> oturum{0};
  std::atomic<bool> kayit{false};
  std::atomic<bool> birakildi{false};
};

class KesmeTesti : public ::testing::Test {
 protected:
  void calistir(OturumFabrikasi f, std::chrono::milliseconds pay) {
    SunucuAyari a;
    a.port = 0;
    a.web_dizini = dizin.yol;
    a.token = [] { return std::string("t"); };
    a.hazir = [this](unsigned short p) { port.set_value(p); };
    sonuc = std::async(std::launch::async, [a, f, pay] { return sunucu_kipini_calistir(a, f, pay); });
    auto p = port.get_future();
    ASSERT_EQ(p.wait_for(10s), std::future_status::ready);
    telefon = std::make_unique<WsIstemci>(p.get(), "/ws?t=t");
    okuyucu = std::thread([this] { telefon->oku(); });  // answers the closing handshake
  }
  ~KesmeTesti() override {
    // A run mode that did not stop is stopped hard, so a failure cannot hang the test.
    if (sonuc.valid() && sonuc.wait_for(0s) != std::future_status::ready) {
      ::kill(::getpid(), SIGINT);
      if (sonuc.wait_for(200ms) != std::future_status::ready) ::kill(::getpid(), SIGINT);
    }
    if (okuyucu.joinable()) okuyucu.join();
  }

  WebDizini dizin;
  std::promise<unsigned short> port;
  std::future<int> sonuc;
  std::unique_ptr<WsIstemci> telefon;
  std::thread okuyucu;
};

TEST_F(KesmeTesti, YavasKapanisIsiPaydanSonraBirakilir) {
  UzunKapanis u;
  calistir(u.fabrika(IsTuru::yavas), 200ms);
  ASSERT_TRUE(bekle_ki([&] { return u.oturum == 1; }));
  auto bas = std::chrono::steady_clock::now();
  ::kill(::getpid(), SIGINT);
  ASSERT_EQ(sonuc.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(sonuc.get(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - bas, 200ms);
  EXPECT_TRUE(u.kayit);
  EXPECT_TRUE(u.birakildi);
}

TEST_F(KesmeTesti, IkinciKesmeBeklemedenCikar) {
  // Short work is never dropped: only the second interrupt ends the wait for it.
  UzunKapanis u;
  calistir(u.fabrika(IsTuru::kisa), 100ms);
  ASSERT_TRUE(bekle_ki([&] { return u.oturum == 1; }));
  ::kill(::getpid(), SIGINT);
  ASSERT_TRUE(bekle_ki([&] { return u.kayit.load(); }));
  EXPECT_EQ(sonuc.wait_for(300ms), std::future_status::timeout);
  ::kill(::getpid(), SIGINT);
  ASSERT_EQ(sonuc.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(sonuc.get(), 1);
  // The job ends after its loop has gone; under ASan a hand-back into that loop is reported.
  u.bekletici.ac();
  EXPECT_TRUE(u.bekletici.bitti(1));
}

TEST(SunucuKipi, DoluPortMesajVeBirle) {
  WebDizini dizin;
  SahteOturumlar oturumlar;
  SunucuAyari a;
  a.web_dizini = dizin.yol;
  a.token = [] { return std::string("t"); };
  CalisanSunucu ilk(a, oturumlar.yankilayan());
  a.host = "127.0.0.1";
  a.port = ilk.port();
  ::testing::internal::CaptureStderr();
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
