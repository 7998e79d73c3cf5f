// Shutdown of the real program in server mode while the model's REST calls hang: every session
// writes its archive record, the slow closing steps are dropped after the grace period, the
// process exits without waiting for the hanging calls, and a second interrupt exits at once.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "tests/integration/sunucu_senaryosu.h"
#include "tests/fakes/yollar.h"

using ostrevo::test::ostrevo_ikilisi;

namespace ostrevo::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t TELEFON = 3;

void telefonlari_bagla(SunucuSenaryosu& s) {
  s.baslat();
  for (std::size_t i = 0; i < TELEFON; ++i) ASSERT_TRUE(s.telefon_bagla()) << s.gunluk();
}

TEST(Kapanis, KayitlarYazilirYavasAdimlarPaydaBirakilir) {
  SunucuSenaryosu s(ostrevo_ikilisi());
  telefonlari_bagla(s);
  s.sinyal(SIGINT);
  // A hang guard only: the calls never get an answer, so an exit that waited for them would not come.
  auto kod = s.bitisi_bekle(30s);
  ASSERT_TRUE(kod) << s.gunluk();
  EXPECT_EQ(*kod, 0) << s.gunluk();
  EXPECT_EQ(s.kayit_sayisi(), TELEFON);
  EXPECT_GE(s.rest_istekleri(), TELEFON);
  // Each session's upload waited for its summary, and both slow steps were dropped and logged.
  EXPECT_EQ(s.gunlukte_say("Oturum sunucuya yazılamadı: kapanış payı doldu, iş bırakıldı"), TELEFON) << s.gunluk();
  EXPECT_EQ(s.gunlukte_say("Konuşmadan öğrenilemedi: kapanış payı doldu, iş bırakıldı"), TELEFON) << s.gunluk();
  EXPECT_EQ(s.gunlukte_say("Oturum kapandı (uzak)"), TELEFON);
}

TEST(Kapanis, IkinciKesmeHemenCikarYazilanKayitlarKalir) {
  SunucuSenaryosu s(ostrevo_ikilisi());
  telefonlari_bagla(s);
  s.sinyal(SIGINT);
  // The records come first, well inside the grace period; the second interrupt then cuts it short.
  auto son = std::chrono::steady_clock::now() + 10s;
  while (s.kayit_sayisi() < TELEFON && std::chrono::steady_clock::now() < son) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(s.kayit_sayisi(), TELEFON) << s.gunluk();
  ASSERT_TRUE(s.calisiyor()) << s.gunluk();
  s.sinyal(SIGINT);
  auto kod = s.bitisi_bekle(30s);
  ASSERT_TRUE(kod) << s.gunluk();
  EXPECT_EQ(*kod, 1) << s.gunluk();
  EXPECT_EQ(s.gunlukte_say("İkinci kesme: beklemeden çıkılıyor"), 1u);
  EXPECT_EQ(s.kayit_sayisi(), TELEFON);
}

}  // namespace
}  // namespace ostrevo::test
