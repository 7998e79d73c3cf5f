// The real program in server mode killed outright at several points of a phone conversation (the
// program itself dies there, on a named test point, or the test kills it): after a restart every
// conversation is in the archive exactly once and no journal is left.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <thread>

#include "app/ortak/dosya.h"
#include "tests/fakes/yollar.h"
#include "tests/integration/sunucu_senaryosu.h"

namespace ostrevo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

fs::path gunce_dizini(const SunucuSenaryosu& s) { return s.veri_dizini() / "hafiza" / "gunce"; }

// The journals of conversations not yet recorded.
std::vector<fs::path> gunceler(const SunucuSenaryosu& s) {
  std::vector<fs::path> v;
  std::error_code hk;
  for (const auto& d : fs::directory_iterator(gunce_dizini(s), hk)) {
    const std::string ad = d.path().filename().string();
    if (ad.size() > 6 && ad.compare(ad.size() - 6, 6, ".jsonl") == 0) v.push_back(d.path());
  }
  return v;
}

bool bekle_ki(const std::function<bool()>& kosul, std::chrono::seconds sure = 20s) {
  const auto son = Saat::now() + sure;
  while (!kosul()) {
    if (Saat::now() >= son) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Waits for the program to die where it was told to.
void olmesini_bekle(SunucuSenaryosu& s, const std::string& durak) {
  const auto kod = s.bitisi_bekle(20s);
  ASSERT_TRUE(kod) << s.gunluk();
  ASSERT_EQ(*kod, -SIGKILL) << s.gunluk();
  if (!durak.empty()) ASSERT_EQ(s.gunlukte_say("test durağı: " + durak), 1u) << s.gunluk();
}

// Starts the program again and waits until it has turned every journal into its records.
void yeniden_baslat(SunucuSenaryosu& s) {
  s.baslat();
  ASSERT_TRUE(bekle_ki([&] { return gunceler(s).empty(); })) << s.gunluk();
}

void her_oturum_bir_kez(const std::vector<Json>& kayitlar) {
  std::set<std::string> kimlikler;
  for (const auto& k : kayitlar) EXPECT_TRUE(kimlikler.insert(k.value("oturum_id", "")).second) << k.dump();
}

std::string dokum(const Json& kayit) { return kayit.contains("dokum") ? kayit["dokum"].dump() : ""; }

struct Durak {
  const char* ad;
  const char* durak;  // where the program dies on its own
  bool telefon_kapanir;  // the conversation ends normally before
  std::size_t satir;     // transcript lines the record holds
  bool yarida;           // marked as cut short
};

TEST(GunceIleKurtarma, OldurulenProgramSonrakiAcilistaKonusmayiBirKezKaydeder) {
#if !defined(OSTREVO_TEST_DURAKLARI)
  GTEST_SKIP() << "bu derlemede test durakları yok";
#endif
  const Durak duraklar[] = {
      // After the journal's header (1) and the user's words (2): the assistant has not answered yet.
      {"tur ortasında", "gunce_satiri:2", false, 1, true},
      // The assistant's answer is in too (3); the conversation waits for the user.
      {"turlar arasında", "gunce_satiri:3", false, 2, true},
      // The user hung up; the archive record was appended, and then the process died.
      {"kayıtlar yazılırken", "kayit_arsivlendi", true, 2, false},
  };
  for (const auto& d : duraklar) {
    SCOPED_TRACE(d.ad);
    SunucuSenaryosu s(ostrevo_ikilisi(), false);
    s.baslat({std::string("OSTREVO_TEST_DURAGI=") + d.durak});
    if (d.telefon_kapanir) {
      ASSERT_TRUE(s.telefon_bagla()) << s.gunluk();
      s.telefonu_kapat(0);
    } else {
      s.telefon_bagla(0ms);
    }
    olmesini_bekle(s, d.durak);
    if (HasFatalFailure()) return;
    ASSERT_EQ(gunceler(s).size(), 1u);
    yeniden_baslat(s);
    if (HasFatalFailure()) return;
    const auto kayitlar = s.kayitlar();
    ASSERT_EQ(kayitlar.size(), 1u) << s.gunluk();
    EXPECT_EQ(kayitlar[0]["kaynak"], "uzak");
    EXPECT_EQ(kayitlar[0]["dokum"].size(), d.satir) << dokum(kayitlar[0]);
    EXPECT_NE(dokum(kayitlar[0]).find("Sen: Yarın sabah dokuzda ekip toplantısı var"), std::string::npos)
        << dokum(kayitlar[0]);
    EXPECT_EQ(kayitlar[0].value("yarida_kesildi", false), d.yarida);
  }
}

// The program dies between turns, and dies again while recovering, after the archive record was
// written: the third start finishes the job without writing it twice.
TEST(GunceIleKurtarma, KurtarirkenOlenProgramKaydiIkilemez) {
#if !defined(OSTREVO_TEST_DURAKLARI)
  GTEST_SKIP() << "bu derlemede test durakları yok";
#endif
  SunucuSenaryosu s(ostrevo_ikilisi(), false);
  s.baslat({"OSTREVO_TEST_DURAGI=gunce_satiri:3"});
  s.telefon_bagla(0ms);
  olmesini_bekle(s, "gunce_satiri:3");
  s.baslat({"OSTREVO_TEST_DURAGI=kurtarma_arsivlendi"});
  olmesini_bekle(s, "kurtarma_arsivlendi");
  ASSERT_EQ(s.kayit_sayisi(), 1u);
  ASSERT_EQ(gunceler(s).size(), 1u);
  yeniden_baslat(s);
  const auto kayitlar = s.kayitlar();
  ASSERT_EQ(kayitlar.size(), 1u) << s.gunluk();
  EXPECT_EQ(kayitlar[0].value("yarida_kesildi", false), true);
  EXPECT_EQ(s.gunlukte_say("Konuşma arşivde zaten var"), 1u) << s.gunluk();
}

// Two phone conversations under way when the process is killed: both come back.
TEST(GunceIleKurtarma, TekCokusteIkiGunceIkiKayit) {
  SunucuSenaryosu s(ostrevo_ikilisi(), false);
  s.baslat();
  ASSERT_TRUE(s.telefon_bagla()) << s.gunluk();
  ASSERT_TRUE(s.telefon_bagla()) << s.gunluk();
  // Killed once both journals hold the assistant's answer.
  ASSERT_TRUE(bekle_ki([&] {
    const auto v = gunceler(s);
    std::size_t cevaplanan = 0;
    for (const auto& g : v) {
      auto icerik = dosya_oku(g);
      if (icerik && icerik->find("Tamam, yarın sabah sekiz buçukta") != std::string::npos) ++cevaplanan;
    }
    return cevaplanan == 2;
  })) << s.gunluk();
  s.sinyal(SIGKILL);
  olmesini_bekle(s, "");
  EXPECT_EQ(s.kayit_sayisi(), 0u);
  yeniden_baslat(s);
  const auto kayitlar = s.kayitlar();
  ASSERT_EQ(kayitlar.size(), 2u) << s.gunluk();
  her_oturum_bir_kez(kayitlar);
  for (const auto& k : kayitlar) {
    EXPECT_EQ(k["dokum"].size(), 2u) << dokum(k);
    EXPECT_EQ(k.value("yarida_kesildi", false), true);
  }
}

}  // namespace
}  // namespace ostrevo::test
