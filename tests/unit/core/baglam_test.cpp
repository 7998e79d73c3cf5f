/*
 * Checks the state a session keeps: its identity, the user's last words and their time, the single
 * pending operation and how it ended, the close callback and the extra values. Time comes from a
 * SahteSaat whose reading is shared with the session, so moving the clock changes what the session
 * sees. The callback and extras tests also call the session from other threads, since those
 * members must work across threads.
 */
#include "app/core/baglam.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <thread>

#include "tests/unit/core/dongu.h"

namespace ostrevo {
namespace {

TEST(Oturum, YeniKayit) {
  test::SahteSaat saat(50.0);
  Oturum yerel(KAYNAK_YEREL, saat.saat());
  Oturum uzak(KAYNAK_UZAK, saat.saat());
  EXPECT_FALSE(yerel.uzaktan());
  EXPECT_TRUE(uzak.uzaktan());
  EXPECT_EQ(yerel.baslangic(), 50.0);
  // The pattern is that of a random (version 4) UUID: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(yerel.oturum_id(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_NE(yerel.oturum_id(), uzak.oturum_id());
  EXPECT_EQ(yerel.son_kullanici_sozu(), "");
  // Zero together with an empty text means the user has not spoken yet.
  EXPECT_EQ(yerel.son_soz_zamani(), 0.0);
  EXPECT_FALSE(yerel.bekleyen());
  EXPECT_FALSE(yerel.sahip_etiketi());
}

TEST(Oturum, KullaniciKonustuKirpar_BosSozHicbirSeyDegistirmez) {
  test::SahteSaat saat(10.0);
  Oturum o(KAYNAK_YEREL, saat.saat());
  saat.ilerle(5);
  o.kullanici_konustu(" evet ");
  EXPECT_EQ(o.son_kullanici_sozu(), "evet");
  EXPECT_EQ(o.son_soz_zamani(), 15.0);
  saat.ilerle(5);
  o.kullanici_konustu("   ");
  // The clock stands at 20 here, yet the time stays 15: blank speech must not make old words look
  // recent.
  o.kullanici_konustu("");
  EXPECT_EQ(o.son_kullanici_sozu(), "evet");
  EXPECT_EQ(o.son_soz_zamani(), 15.0);
}

TEST(Oturum, BekleyenBirKezAlinir_BaskaKodlaBirakilmaz_SonuKodunaGore) {
  Oturum o;
  o.bekleyen_ayarla(BekleyenIslem{.kod = "aaaa0000", .arac = "x", .ozet = "x()"});
  o.bekleyen_ayarla(BekleyenIslem{.kod = "bbbb1111", .arac = "y", .ozet = "y()"});
  // The code names the operation already replaced, so the one now waiting must survive.
  o.bekleyeni_birak("aaaa0000", IslemSonu::reddedildi);
  ASSERT_TRUE(o.bekleyen());
  EXPECT_EQ(o.bekleyen()->arac, "y");
  // A replaced operation has no end of its own, nor has the one still waiting.
  EXPECT_FALSE(o.islem_sonu("aaaa0000"));
  EXPECT_FALSE(o.islem_sonu("bbbb1111"));
  EXPECT_EQ(o.bekleyeni_al(IslemSonu::onaylandi)->kod, "bbbb1111");
  // The first take emptied the slot. This one gets nothing, and its reddedildi must not overwrite
  // the recorded onaylandi.
  EXPECT_FALSE(o.bekleyeni_al(IslemSonu::reddedildi));
  EXPECT_EQ(o.islem_sonu("bbbb1111"), IslemSonu::onaylandi);

  o.bekleyen_ayarla(BekleyenIslem{.kod = "cccc2222", .arac = "z", .ozet = "z()"});
  o.bekleyeni_birak("cccc2222", IslemSonu::suresi_doldu);
  EXPECT_FALSE(o.bekleyen());
  EXPECT_EQ(o.islem_sonu("cccc2222"), IslemSonu::suresi_doldu);
  EXPECT_FALSE(o.islem_sonu("bbbb1111"));  // only the last end is kept
}

TEST(Oturum, KapatGeriCagrisizYanlis_BaskaIsciliktenCagrilabilir_HatasiniGecirir) {
  Oturum o;
  EXPECT_FALSE(o.kapat());

  std::atomic<int> cagri{0};
  o.kapat_ayarla([&] { ++cagri; });
  std::thread t1([&] { EXPECT_TRUE(o.kapat()); });
  std::thread t2([&] { EXPECT_TRUE(o.kapat()); });
  t1.join();
  t2.join();
  // The callback is not used up by the first call: two calls, two runs, and both report true.
  EXPECT_EQ(cagri.load(), 2);

  o.kapat_ayarla([] { throw std::runtime_error("kapanmadı"); });
  EXPECT_THROW(o.kapat(), std::runtime_error);
}

TEST(Oturum, GeriCagriTemizlenirkenSuranCagriBeklenir) {
  Oturum o;
  std::atomic<bool> basladi{false}, bitti{false};
  o.kapat_ayarla([&] {
    basladi = true;
    // The pause keeps the callback running while the main thread clears it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bitti = true;
  });
  std::thread t([&] { o.kapat(); });
  while (!basladi) std::this_thread::yield();
  // Clearing must block until the running call ends; otherwise bitti could still be false below,
  // and a callback could outlive the locals it captures by reference.
  o.kapat_ayarla(nullptr);
  EXPECT_TRUE(bitti);
  EXPECT_FALSE(o.kapat());
  t.join();
}

TEST(Oturum, EkstraKayitSonraOkunur) {
  Oturum o;
  EXPECT_FALSE(o.ekstra("temsilci_degisti"));
  std::thread t([&] { o.ekstra_yaz("temsilci_degisti", "Derya"); });
  t.join();
  EXPECT_EQ(o.ekstra("temsilci_degisti"), Json("Derya"));
  EXPECT_EQ(o.ekstralar(), (Json{{"temsilci_degisti", "Derya"}}));
}

}  // namespace
}  // namespace ostrevo
