/*
 * Runs the session tools loaded by oturum_araclari::yukle through the registry's calistir and
 * checks both the returned Json and the state left behind. The fixture shares one temsilciler and
 * one oturum between the tools and the test, so a switch made by a tool can be read back from
 * either. Calls go through cagir, which drives the fixture's io_context and can withhold the
 * session. Tests of stopping first install a stop callback that counts calls or throws.
 */
#include "app/tools/oturum_araclari.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/ortak/kodlama.h"
#include "tests/unit/core/dongu.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;

class OturumAraclariTest : public ::testing::Test {
 protected:
  // Initializers run in declaration order: kok comes before temsilciler, which builds its path
  // from it, and ayar exists before the lambda that returns it. Because the lambda captures this,
  // a test can assign ayar later. The uuid in the directory name keeps tests apart.
  OturumAraclariTest()
      : kok(fs::temp_directory_path() / ("oturum_araclari_" + kodlama::uuid4())),
        temsilciler(std::make_shared<temsilci::Temsilciler>([this] { return ayar; }, kok / "hafiza")),
        oturum(std::make_shared<Oturum>(KAYNAK_UZAK)) {
    oturum_araclari::yukle(d, temsilciler);
  }
  // remove_all reports zero rather than an error when the directory was never created, so tests
  // that store nothing also tear down.
  ~OturumAraclariTest() override { fs::remove_all(kok); }

  Json cagir(const std::string& ad, Json argumanlar = Json::object(), bool oturumlu = true) {
    return test::bitir(io, d.calistir(ad, std::move(argumanlar), oturumlu ? oturum : nullptr));
  }
  // Counts calls of the session's stop request and the threads they came from.
  void kapat_say() {
    // kapatan is a plain field written on the calling thread, so read it only after cagir has
    // returned.
    oturum->kapat_ayarla([this] {
      ++kapatma;
      kapatan = std::this_thread::get_id();
    });
  }

  fs::path kok;
  Json ayar = Json::array();
  std::shared_ptr<temsilci::Temsilciler> temsilciler;
  asio::io_context io;
  AracDefteri d;
  std::shared_ptr<Oturum> oturum;
  std::atomic<int> kapatma{0};
  std::thread::id kapatan;
};

// Order matters, because Json arrays compare element by element. With ayar left empty the first
// name is the active one, as the "Zevrin zaten aktif." answer shows.
const Json ADLAR = {"Zevrin", "Nazlı", "Demir", "Derya"};

TEST_F(OturumAraclariTest, KayitSirasiVeBildirimler) {
  Json b = d.bildirimler(false);
  ASSERT_EQ(b.size(), 6u);
  std::vector<std::string> adlar;
  for (std::size_t i = 2; i < b.size(); ++i) adlar.push_back(b[i]["name"]);
  EXPECT_EQ(adlar, (std::vector<std::string>{"sus", "temsilci_degistir", "temsilcileri_listele", "dinlemeyi_birak"}));
  for (const auto& ad : adlar) {
    auto t = d.tanim(ad);
    EXPECT_EQ(t->yetki, "oku");
    EXPECT_FALSE(t->mac_gerekir);
    EXPECT_FALSE(t->asenkron());
    EXPECT_FALSE(t->ozetleyici);
  }
  // dump() compares text, so the order of the keys is part of what is checked, not just their
  // values.
  EXPECT_EQ(b[3]["parameters"].dump(),
            R"({"type":"OBJECT","properties":{"ad":{"type":"STRING","description":"Geçilecek temsilcinin adı"}},)"
            R"("required":["ad"]})");
  EXPECT_EQ(b[2]["parameters"].dump(), R"({"type":"OBJECT","properties":{}})");
}

TEST_F(OturumAraclariTest, Sus) {
  EXPECT_EQ(cagir("sus"), (Json{{"durum", "ok"}, {"mesaj", "Susuldu. Hiçbir şey söyleme."}}));
}

TEST_F(OturumAraclariTest, TemsilciDegistir_BasarisizsaOturumKapanmaz) {
  kapat_say();
  EXPECT_EQ(cagir("temsilci_degistir", Json{{"ad", "zevrin"}}),
            (Json{{"durum", "hata"}, {"mesaj", "Zevrin zaten aktif."}, {"secenekler", ADLAR}}));
  EXPECT_EQ(cagir("temsilci_degistir", Json{{"ad", "Ayşe"}}),
            (Json{{"durum", "hata"},
                  {"mesaj", "Böyle bir temsilci yok. Seçenekler: Zevrin, Nazlı, Demir, Derya"},
                  {"secenekler", ADLAR}}));
  EXPECT_EQ(kapatma.load(), 0);
  EXPECT_FALSE(oturum->ekstra("temsilci_degisti"));
  EXPECT_EQ(cagir("temsilci_degistir")["mesaj"], "Eksik ya da hatalı parametre: 'ad' eksik");
}

TEST_F(OturumAraclariTest, TemsilciDegistir_SecimiSaklarOturumuKapatir) {
  kapat_say();
  EXPECT_EQ(cagir("temsilci_degistir", Json{{"ad", "bana Derya'yı ver"}}),
            (Json{{"durum", "ok"}, {"mesaj", "Derya devraldı."}, {"yeni_temsilci", "Derya"}}));
  EXPECT_EQ(temsilciler->aktif().ad, "Derya");
  EXPECT_EQ(oturum->ekstra("temsilci_degisti"), Json("Derya"));
  EXPECT_EQ(kapatma.load(), 1);
  EXPECT_NE(kapatan, std::this_thread::get_id());  // called from the worker thread

  // A stop request that throws does not undo the switch: the answer stays ok and the choice is
  // still stored in the session.
  oturum->kapat_ayarla([] { throw std::runtime_error("kapanmadı"); });
  EXPECT_EQ(cagir("temsilci_degistir", Json{{"ad", "Demir"}})["durum"], "ok");
  EXPECT_EQ(oturum->ekstra("temsilci_degisti"), Json("Demir"));

  // Without a session there is nowhere to store the choice and nothing to stop, yet the active
  // name still changes.
  EXPECT_EQ(cagir("temsilci_degistir", Json{{"ad", "Nazlı"}}, false)["yeni_temsilci"], "Nazlı");
  EXPECT_EQ(temsilciler->aktif().ad, "Nazlı");
}

TEST_F(OturumAraclariTest, TemsilcileriListele) {
  // Can has no uslup, so it must be listed with an empty string.
  ayar = Json::parse(R"([{"ad": "Can", "ses": "Puck"}, {"ad": "Ece", "ses": "Kore", "uslup": "Neşeli."}])");
  EXPECT_EQ(cagir("temsilcileri_listele"),
            (Json{{"durum", "ok"},
                  {"aktif", "Can"},
                  {"temsilciler", {{{"ad", "Can"}, {"uslup", ""}}, {{"ad", "Ece"}, {"uslup", "Neşeli."}}}}}));
}

TEST_F(OturumAraclariTest, DinlemeyiBirak) {
  EXPECT_EQ(cagir("dinlemeyi_birak", Json::object(), false), (Json{{"durum", "hata"}, {"mesaj", "Aktif oturum yok."}}));
  const Json kapandi = {{"durum", "ok"}, {"mesaj", "Dinleme kapatıldı."}};
  EXPECT_EQ(cagir("dinlemeyi_birak"), kapandi);  // no stop callback: nothing to close
  kapat_say();
  EXPECT_EQ(cagir("dinlemeyi_birak"), kapandi);
  EXPECT_EQ(kapatma.load(), 1);
  // Unlike temsilci_degistir, a throwing stop request makes this tool answer with an error, as
  // stopping is its whole result.
  oturum->kapat_ayarla([] { throw std::runtime_error("kapanmadı"); });
  EXPECT_EQ(cagir("dinlemeyi_birak"), (Json{{"durum", "hata"}, {"mesaj", "Dinleme kapatılamadı."}}));
}

}  // namespace
}  // namespace ostrevo
