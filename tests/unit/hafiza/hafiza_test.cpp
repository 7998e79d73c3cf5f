/*
 * Runs the memory object against a fake memory server and a fake Gemini endpoint that answer as
 * scripted and record what they receive. Two such objects share one temporary folder: one also has
 * a client for the server, the other works from the folder alone, so a fact written through one
 * can be looked for through the other. A test scripts the fakes, makes the call, then checks both
 * the result and the recorded requests. Facts fall back to the local file when the server cannot
 * be used; summaries and session uploads have no such fallback.
 */
#include "app/hafiza/hafiza.h"

#include <gtest/gtest.h>

#include "tests/fakes/sahte_hafiza.h"
#include "tests/unit/hafiza/test_yardimci.h"

namespace ostrevo::hafiza {
namespace {

namespace fs = std::filesystem;
using sahte::SahteHafiza;
using sahte::yanit;
using test::calistir;

// Declaration order matters: the folder and the two fakes come first because the client and both
// memory objects take their path, addresses and token from them while being built. Destruction
// runs the other way, so the fakes outlive their users.
struct HafizaTest : ::testing::Test {
  test::GeciciDizin dizin;
  SahteHafiza sunucu;
  sahte::SahteHttp gemini;
  std::shared_ptr<HafizaIstemcisi> istemci = std::make_shared<HafizaIstemcisi>(sunucu.taban(), sunucu.token());
  // The 3 is how many past summaries to request; OzetBolumu sees it on the wire as adet=3.
  Hafiza hafiza{HafizaAyarlari{dizin.yol, ModelAyari{gemini.taban(), "anahtar"}, 3}, istemci};
  Hafiza yerel{HafizaAyarlari{dizin.yol, ModelAyari{gemini.taban(), "anahtar"}, 3}};

  fs::path bellek_yolu() const { return dizin.yol / "bellek.json"; }
};

// The success flag follows eklendi, and an answer without that key counts as not added. Reasons
// are joined with "; " inside one pair of parentheses; an empty list adds no parentheses.
TEST_F(HafizaTest, SunucuVarkenBilgiSunucuyaGider) {
  struct Durum {
    Json yanit;
    bool tamam;
    const char* mesaj;
  } durumlar[] = {
      {{{"eklendi", true}, {"gerekceler", Json::array()}}, true, "Kaydettim."},
      {{{"eklendi", true}, {"gerekceler", {"benzeri vardı", "birleştirildi"}}}, true,
       "Kaydettim. (benzeri vardı; birleştirildi)"},
      {{{"eklendi", false}}, false, "Bu bilgi zaten bellekte."},
      {Json::object(), false, "Bu bilgi zaten bellekte."},
  };
  for (const auto& d : durumlar) {
    sunucu.ekleme_yaniti(d.yanit);
    // Outer blanks must go and inner runs shrink to one, so the body checked below holds "Çay
    // sever".
    auto s = hafiza.bellege_ekle("  Çay   sever ", "hobi");
    EXPECT_EQ(s.tamam, d.tamam) << d.mesaj;
    EXPECT_EQ(s.mesaj, d.mesaj);
  }
  // "Already known" is an answer too, so the two refused rows must not be written locally either.
  EXPECT_FALSE(fs::exists(bellek_yolu()));
  EXPECT_EQ(sunucu.govdeler("POST", "/v1/bellek").at(0),
            (Json{{"bilgi", "Çay sever"}, {"kategori", "hobi"}, {"kapsam", "kisi"}, {"tur", "taahhut"}}));
}

TEST_F(HafizaTest, SunucuYanitlamazsaYerelDosyayaYazilir) {
  sunucu.hepsine(sahte::kopuk());
  auto s = hafiza.bellege_ekle("Kızının adı Elif", "kisiler");
  EXPECT_TRUE(s.tamam);
  EXPECT_EQ(hafiza.bellek_oku().size(), 1u);
  // yerel has no client, so equal sections show that hafiza read the same file.
  EXPECT_EQ(hafiza.bellek_prompt_eki(), yerel.bellek_prompt_eki());
  EXPECT_NE(hafiza.bellek_prompt_eki().find("- [kisiler] Kızının adı Elif"), std::string::npos);
}

TEST_F(HafizaTest, BilgiBolumuSunucudanGelir) {
  ASSERT_TRUE(yerel.bellege_ekle("Yerel dosyadaki bilgi").tamam);
  // An empty list from the server is an answer: the local file is not read.
  EXPECT_EQ(hafiza.bellek_prompt_eki(), "");
  sunucu.bilgiler(Json::array({{{"bilgi", "Sunucudaki bilgi"}, {"kategori", "is"}}}));
  EXPECT_NE(hafiza.bellek_prompt_eki().find("- [is] Sunucudaki bilgi\n"), std::string::npos);
  // Listing and removal see only the local file.
  EXPECT_EQ(hafiza.bellek_oku().size(), 1u);
  EXPECT_EQ(hafiza.bellekten_sil("sunucudaki").mesaj, "Eşleşen bilgi bulunamadı.");
}

TEST_F(HafizaTest, Yanit401SonrasiHerSeyYerelden) {
  ASSERT_TRUE(yerel.bellege_ekle("Yerel dosyadaki bilgi").tamam);
  // The client learns that its token is wrong only by sending, so the first section call meets the
  // 401 and then falls back to the file.
  Hafiza yanlis{HafizaAyarlari{dizin.yol, {}, 3}, std::make_shared<HafizaIstemcisi>(sunucu.taban(), "yanlis")};
  EXPECT_NE(yanlis.bellek_prompt_eki().find("Yerel dosyadaki bilgi"), std::string::npos);
  EXPECT_FALSE(yanlis.sunucu());
  EXPECT_EQ(yanlis.ozet_prompt_eki(), "");
}

TEST_F(HafizaTest, OzetBolumu) {
  EXPECT_EQ(yerel.ozet_prompt_eki(), "");
  EXPECT_EQ(hafiza.ozet_prompt_eki(), "");  // no summaries
  sunucu.ozetler(Json::array({{{"basladi", 0}, {"ozet", "İlk konuşma."}}}));
  const std::string bolum = hafiza.ozet_prompt_eki();
  EXPECT_NE(bolum.find("\nÖNCEKİ KONUŞMALAR"), std::string::npos);
  // Matching from the closing bracket leaves open what stands inside the brackets.
  EXPECT_NE(bolum.find("] İlk konuşma.\n"), std::string::npos);
  EXPECT_EQ(sunucu.istekler().back().yol, "/v1/ozetler?adet=3");

  sunucu.bilgiler(Json::array({{{"bilgi", "Sunucudaki bilgi"}}}));
  EXPECT_EQ(calistir(hafiza.talimat_eki()), hafiza.bellek_prompt_eki() + bolum);
}

TEST_F(HafizaTest, OturumSunucuyaGonderilir) {
  gemini.yanitla("POST", "/v1beta/models/gemini-flash-latest:generateContent",
                 yanit(200, sahte::gemini_metin_yaniti(R"({"ozet": "Ağ konuşuldu.", "konular": ["ağ"]})")));
  gemini.yanitla("POST", "/v1beta/models/gemini-embedding-001:batchEmbedContents",
                 yanit(200, sahte::gemini_gomme_yaniti({{0.5}, {1.5}})));
  // The blank line is dropped. The a and b lines join to 100 + 1 + 100 = 201 characters; adding
  // the c line would make 252, so it becomes a second chunk. Vectors are paired with chunks by
  // position.
  std::vector<std::string> dokum = {std::string(100, 'a'), " ", std::string(100, 'b'), std::string(50, 'c')};
  EXPECT_TRUE(calistir(hafiza.sunucuya_oturum_yaz("uzak", dokum, 1000.25, 1300.5)));
  EXPECT_EQ(sunucu.govdeler("POST", "/v1/oturum").at(0),
            (Json{{"cihaz", "uzak"}, {"basladi", 1000.25}, {"bitti", 1300.5}, {"ozet", "Ağ konuşuldu."},
                  {"konular", {"ağ"}},
                  {"parcalar", {{{"metin", std::string(100, 'a') + " " + std::string(100, 'b')}, {"vektor", {0.5}}},
                                {{"metin", std::string(50, 'c')}, {"vektor", {1.5}}}}}}));
}

TEST_F(HafizaTest, ModelYoksaOturumOzetsizVeVektorsuzGider) {
  gemini.yanitla("POST", "/v1beta/models/gemini-flash-latest:generateContent", yanit(500, "{}"));
  gemini.yanitla("POST", "/v1beta/models/gemini-embedding-001:batchEmbedContents", yanit(500, "{}"));
  EXPECT_TRUE(calistir(hafiza.sunucuya_oturum_yaz("yerel", {std::string(120, 'x')}, 1, 2)));
  const Json govde = sunucu.govdeler("POST", "/v1/oturum").at(0);
  EXPECT_EQ(govde["ozet"], "");
  EXPECT_EQ(govde["konular"], Json::array());
  // A failed embedding keeps the chunk and sends its vector as an explicit null.
  EXPECT_EQ(govde["parcalar"], Json::parse(R"([{"metin": ")" + std::string(120, 'x') + R"(", "vektor": null}])"));
}

TEST_F(HafizaTest, SunucuYoksaVeyaDokumBossaGonderilmez) {
  EXPECT_FALSE(calistir(yerel.sunucuya_oturum_yaz("yerel", {std::string(200, 'x')}, 1, 2)));
  EXPECT_FALSE(calistir(hafiza.sunucuya_oturum_yaz("yerel", {" ", ""}, 1, 2)));
  sunucu.hepsine(yanit(500, "{}"));
  EXPECT_FALSE(calistir(hafiza.sunucuya_oturum_yaz("yerel", {"Sen: merhaba"}, 1, 2)));
  // The one request is the upload answered with 500: the blank transcript sent nothing, and the
  // failed upload is not repeated.
  EXPECT_EQ(sunucu.istekler().size(), 1u);
  EXPECT_EQ(gemini.istekler().size(), 1u);  // the embedding; the short line asks for no summary
}

TEST_F(HafizaTest, DamitilanBilgilerYerelBellegeYazilir) {
  gemini.yanitla("POST", "/v1beta/models/gemini-flash-latest:generateContent",
                 yanit(200, sahte::gemini_metin_yaniti(
                                R"({"bilgiler": [{"kategori": "kisiler", "bilgi": "Kızının adı Elif."},
                                                 {"kategori": "tercih", "bilgi": "kizinin adi elif"},
                                                 {"kategori": "hobi", "bilgi": "Pazar günleri bisiklete biner."}]})")));
  std::vector<std::string> dokum(3, "Sen: " + std::string(60, 'k'));
  // Three facts are offered and two stored: the second equals the first once case, Turkish letters
  // and the final full stop are ignored.
  EXPECT_EQ(calistir(yerel.dokumden_ogren(dokum)), 2);
  const Json l = yerel.bellek_oku();
  ASSERT_EQ(l.size(), 2u);
  // The skipped duplicate leaves no gap, so this is the bicycle fact; its category hobi is stored
  // locally as diger.
  EXPECT_EQ(l[1]["kategori"], "diger");
}

}  // namespace
}  // namespace ostrevo::hafiza
