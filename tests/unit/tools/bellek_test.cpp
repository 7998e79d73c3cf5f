/*
 * Runs the memory tools through the registry, so argument checks and the approval gate apply as
 * well as the tools themselves. The facts live in a temporary folder, and tests may write them
 * there directly to set up a state without passing the gate. Past conversations are searched
 * through a fake memory server when a client is given, with a fake embedding service supplying the
 * vectors, or else in the local archive. Most tests call a tool, then compare its JSON answer and
 * what is left in memory.
 */
#include "app/tools/bellek.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/ortak/kodlama.h"
#include "tests/fakes/sahte_hafiza.h"
#include "tests/unit/core/dongu.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;
using hafiza::Hafiza;
using hafiza::HafizaAyarlari;
using hafiza::HafizaIstemcisi;

// The same answer is expected whether the server or the local archive found nothing.
const char* const BULUNAMADI = "Geçmiş konuşmalarda bununla ilgili bir şey bulamadım.";

class BellekAraclariTest : public ::testing::Test {
 protected:
  // Starts without a server client; tests that need one call sunuculu() before their tool calls.
  BellekAraclariTest() : kok(fs::temp_directory_path() / ("bellek_araclari_" + kodlama::uuid4())) {
    kur(nullptr);
  }
  ~BellekAraclariTest() override { fs::remove_all(kok); }

  // Registers the tools over a memory in kok, with or without the fake server.
  void kur(std::shared_ptr<HafizaIstemcisi> istemci) {
    // The embedding model's base address is the fake HTTP server, so its requests can be scripted
    // and counted.
    hafiza = std::make_shared<Hafiza>(
        HafizaAyarlari{kok / "hafiza", hafiza::ModelAyari{gemini.taban(), "anahtar"}, 12}, std::move(istemci));
    // Loading again into the same registry puts the tools over the new memory, which lets a test
    // switch to a server midway.
    bellek::yukle(d, hafiza);
  }
  void sunuculu() { kur(std::make_shared<HafizaIstemcisi>(sunucu.taban(), sunucu.token())); }

  // Drives the io context until the tool's answer is there. With the default null session and null
  // list, writing tools run without asking for approval.
  Json cagir(const std::string& ad, Json argumanlar = Json::object(), std::shared_ptr<Oturum> oturum = nullptr,
             Json yerelde_de_onay = nullptr) {
    return test::bitir(io, d.calistir(ad, std::move(argumanlar), std::move(oturum), std::move(yerelde_de_onay)));
  }

  fs::path kok;
  asio::io_context io;
  AracDefteri d;
  sahte::SahteHafiza sunucu;
  sahte::SahteHttp gemini;
  std::shared_ptr<Hafiza> hafiza;
};

TEST_F(BellekAraclariTest, KayitSirasiVeYetkiler) {
  const Json b = d.bildirimler(false);
  // Two other declarations come before the four memory tools, hence the offset of 2 below: hatirla
  // is at index 2 and gecmis_konusmalarda_ara at 5.
  ASSERT_EQ(b.size(), 6u);
  struct Beklenen {
    const char* ad;
    const char* yetki;
    bool asenkron;
    Json zorunlu;
  } beklenen[] = {{"hatirla", "yaz", false, {"bilgi"}},
                  {"unut", "yaz", false, {"arama"}},
                  {"neler_biliyorsun", "oku", false, nullptr},
                  {"gecmis_konusmalarda_ara", "oku", true, {"sorgu"}}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& e = beklenen[i];
    EXPECT_EQ(b[i + 2]["name"], e.ad);
    auto t = d.tanim(e.ad);
    EXPECT_EQ(t->yetki, e.yetki);
    EXPECT_EQ(t->asenkron(), e.asenkron);
    EXPECT_FALSE(t->mac_gerekir);
    const Json& p = b[i + 2]["parameters"];
    EXPECT_EQ(p["type"], "OBJECT");
    // A tool with no mandatory argument leaves "required" out altogether; reading that as null
    // lets one comparison cover both forms.
    EXPECT_EQ(p.contains("required") ? p["required"] : Json(nullptr), e.zorunlu) << e.ad;
  }
  EXPECT_EQ(b[2]["parameters"]["properties"]["kategori"],
            (Json{{"type", "STRING"}, {"description", "kisisel | tercih | is | kisiler | surekli_gorev | diger"}}));
  EXPECT_EQ(b[4]["parameters"]["properties"], Json::object());
}

TEST_F(BellekAraclariTest, HatirlaUnutListele) {
  EXPECT_EQ(cagir("hatirla", {{"bilgi", "Kızının adı Elif"}}), (Json{{"durum", "ok"}, {"mesaj", "Kaydettim."}}));
  // A fact saved without a category falls under "diger".
  EXPECT_EQ(hafiza->bellek_oku()[0]["kategori"], "diger");
  // Duplicates are found after folding case and Turkish letters, so "kizinin adi elif" equals
  // "Kızının adı Elif"; a different category does not make it a new fact.
  EXPECT_EQ(cagir("hatirla", {{"bilgi", "kizinin adi elif"}, {"kategori", "kisiler"}}),
            (Json{{"durum", "hata"}, {"mesaj", "Bu bilgi zaten bellekte."}}));
  EXPECT_EQ(cagir("hatirla", {{"bilgi", "ab"}})["mesaj"], "Bilgi çok kısa.");
  EXPECT_EQ(cagir("hatirla", {{"bilgi", 5}})["durum"], "hata");  // wrong type: the registry's argument error

  // Still one fact after four attempts: the duplicate, the short one and the wrong type stored
  // nothing.
  EXPECT_EQ(cagir("neler_biliyorsun"), (Json{{"durum", "ok"}, {"adet", 1}, {"bilgiler", {"[diger] Kızının adı Elif"}}}));
  EXPECT_EQ(cagir("unut", {{"arama", "ELIF"}}), (Json{{"durum", "ok"}, {"mesaj", "1 kayıt silindi."}}));
  EXPECT_EQ(cagir("unut", {{"arama", "elif"}}), (Json{{"durum", "hata"}, {"mesaj", "Eşleşen bilgi bulunamadı."}}));
  EXPECT_EQ(cagir("unut", {{"arama", "  "}})["mesaj"], "Ne silineceği belirtilmedi.");
  // An empty memory is a success, with a message in place of the list.
  EXPECT_EQ(cagir("neler_biliyorsun"), (Json{{"durum", "ok"}, {"adet", 0}, {"mesaj", "Henüz kalıcı bir bilgi yok."}}));
}

TEST_F(BellekAraclariTest, ListeSon25Kayit) {
  Json liste = Json::array();
  for (int i = 1; i <= 40; ++i) liste.push_back({{"bilgi", "bilgi " + std::to_string(i)}, {"kategori", "is"}});
  // Written to the same folder through a separate object; the tool sees it because the facts are
  // read from disk.
  hafiza::Bellek(kok / "hafiza", nullptr).bellek_yaz(liste);
  const Json r = cagir("neler_biliyorsun");
  // The count covers every fact, while the list holds only the newest 25, oldest of them first: 40
  // - 25 + 1 = 16, so it runs from 16 to 40.
  EXPECT_EQ(r["adet"], 40);
  ASSERT_EQ(r["bilgiler"].size(), 25u);
  EXPECT_EQ(r["bilgiler"][0], "[is] bilgi 16");
  EXPECT_EQ(r["bilgiler"][24], "[is] bilgi 40");
}

TEST_F(BellekAraclariTest, TelefondanOnayIster) {
  auto uzak = std::make_shared<Oturum>(KAYNAK_UZAK);
  Json r = cagir("hatirla", {{"bilgi", "Kızının adı Elif"}}, uzak);
  EXPECT_EQ(r["durum"], "onay_bekliyor");
  EXPECT_EQ(r["ozet"], "şunu hatırlayacağım: Kızının adı Elif");
  // Asking for approval must not store anything yet.
  EXPECT_TRUE(hafiza->bellek_oku().empty());
  // Put in place directly, since saving it from the phone would itself wait for approval.
  hafiza::Bellek(kok / "hafiza", nullptr).bellek_yaz(Json::array({{{"bilgi", "Kızının adı Elif"}, {"kategori", "kisiler"}}}));
  // The summary repeats the search as typed but quotes the fact as stored.
  EXPECT_EQ(cagir("unut", {{"arama", "elif"}}, uzak)["ozet"],
            "'elif' ile eşleşen bilgileri unutacağım: \"Kızının adı Elif\"");

  // Locally only when listed.
  auto yerel = std::make_shared<Oturum>(KAYNAK_YEREL);
  // The last argument names the tools that need approval even in a local session; hatirla is not
  // in it, so the next call runs at once.
  EXPECT_EQ(cagir("unut", {{"arama", "elif"}}, yerel, Json::array({"unut"}))["durum"], "onay_bekliyor");
  EXPECT_EQ(cagir("hatirla", {{"bilgi", "Pazartesi yüzmeye gider"}}, yerel, Json::array({"unut"}))["durum"], "ok");
}

// Before anyone is asked: a search too short, too wide or matching nothing is answered at once; the
// summary quotes three of the facts that would go, then says how many more.
TEST_F(BellekAraclariTest, UnutKapsamiOnaydanOnceVeOzetAlintilar) {
  Json liste = Json::array();
  // Five facts hold "Ailede" and the sixth does not, which puts that search exactly at the limit
  // of five.
  for (const char* b : {"Ailede kızı Elif okula gider", "Ailede oğlu Ali yüzer", "Ailede eşi Ayla doktor",
                        "Ailede annesi Ayşe emekli", "Ailede babası Ahmet balık tutar", "İş yeri Levent'te"}) {
    liste.push_back({{"bilgi", b}, {"kategori", "kisiler"}});
  }
  hafiza::Bellek(kok / "hafiza", nullptr).bellek_yaz(liste);
  auto uzak = std::make_shared<Oturum>(KAYNAK_UZAK);
  // One letter, two letters once trimmed, and a long enough search that matches nothing.
  for (const char* arama : {"a", "  ai ", "yok-boyle-bir-sey"}) {
    SCOPED_TRACE(arama);
    EXPECT_EQ(cagir("unut", {{"arama", arama}}, uzak)["durum"], "hata");
    // A refused search must leave no pending approval behind that a later "yes" could confirm.
    EXPECT_FALSE(uzak->bekleyen());
  }
  EXPECT_EQ(cagir("unut", {{"arama", "e"}}, uzak)["mesaj"],
            "Arama çok kısa: en az üç harflik, silinecek bilgiye özgü bir ifade söyle.");
  Json r = cagir("unut", {{"arama", "Ailede"}}, uzak);
  EXPECT_EQ(r["durum"], "onay_bekliyor");
  // Five facts match and three are quoted, leaving 5 - 3 = 2 for the closing count.
  EXPECT_EQ(r["ozet"], "'Ailede' ile eşleşen bilgileri unutacağım: \"Ailede kızı Elif okula gider\", \"Ailede oğlu "
                       "Ali yüzer\", \"Ailede eşi Ayla doktor\" ve 2 bilgi daha");
  // The sixth match crosses the limit. The whole request is then refused, not cut down to five, so
  // all 7 facts remain at the end.
  liste.push_back({{"bilgi", "Ailede dede Osman"}});
  hafiza::Bellek(kok / "hafiza", nullptr).bellek_yaz(liste);
  EXPECT_EQ(cagir("unut", {{"arama", "ailede"}}, uzak)["mesaj"],
            "'ailede' 6 bilgiyle eşleşiyor; bir seferde en çok 5 bilgi silinir. Daha dar bir ifade söyle.");
  EXPECT_EQ(hafiza->bellek_oku().size(), 7u);
}

TEST_F(BellekAraclariTest, YazilamayanDosyaHataSonucuOlur) {
  fs::create_directories(kok);
  { std::ofstream(kok / "hafiza") << "klasör değil"; }
  // The write failure comes back as an error answer and does not escape the call as an exception.
  EXPECT_EQ(cagir("hatirla", {{"bilgi", "Kızının adı Elif"}})["durum"], "hata");
}

TEST_F(BellekAraclariTest, AramaSunucudan) {
  sunuculu();
  // The query is turned into a vector before the server is asked, so this reply has to be ready
  // before the tool runs.
  gemini.yanitla("POST", "/v1beta/models/gemini-embedding-001:batchEmbedContents",
                 sahte::yanit(200, sahte::gemini_gomme_yaniti({{0.25, 0.5}})));
  // The first text is longer than the 400 characters the tool passes on, and the second has no
  // path, which the answer shows as null.
  sunucu.sonuclar(Json::array({{{"metin", std::string(450, 'm')}, {"yol", "oturum/7"}}, {{"metin", "kısa"}}}));
  const Json r = cagir("gecmis_konusmalarda_ara", {{"sorgu", "geçen hafta"}});
  EXPECT_EQ(r, (Json{{"durum", "ok"},
                     {"bulunan", 2},
                     {"parcalar", {{{"metin", std::string(400, 'm')}, {"yol", "oturum/7"}},
                                   {{"metin", "kısa"}, {"yol", nullptr}}}}}));
  // The server gets both the words and the vector, so it can search by either.
  EXPECT_EQ(sunucu.govdeler("POST", "/v1/ara").at(0),
            (Json{{"sorgu", "geçen hafta"}, {"vektor", {0.25, 0.5}}, {"adet", 6}}));
}

TEST_F(BellekAraclariTest, AramaSunucuVeArsivArasinda) {
  // Gives the local archive one matching conversation, so each case below shows whether the
  // archive was consulted.
  hafiza->konusma_yaz("id", "uzak", {"Sen: kahve alalım mı"}, 1772700000, 1772700060);
  // An empty result from the server is final, even though the archive has a match. A result
  // without text or a broken connection counts as no usable answer, and the search falls back to
  // the archive.
  struct Durum {
    const char* ad;
    std::function<void()> hazirla;
    const char* beklenen_anahtar;  // "konusmalar", "parcalar" or "mesaj"
  } durumlar[] = {
      {"sunucu hiçbir şey bulmadı", [&] { sunucu.sonuclar(Json::array()); }, "mesaj"},
      {"metinsiz sonuç", [&] { sunucu.sonuclar(Json::array({{{"yol", "x"}}})); }, "konusmalar"},
      {"sunucuya ulaşılamıyor", [&] { sunucu.hepsine(sahte::kopuk()); }, "konusmalar"},
  };
  for (const auto& durum : durumlar) {
    sunuculu();  // a fresh client for each case
    durum.hazirla();
    const Json r = cagir("gecmis_konusmalarda_ara", {{"sorgu", "KAHVE"}});
    EXPECT_EQ(r["durum"], "ok") << durum.ad;
    EXPECT_TRUE(r.contains(durum.beklenen_anahtar)) << durum.ad << ": " << r.dump();
    // Compared whole, so no archive match can slip in beside the message.
    if (r.contains("mesaj")) EXPECT_EQ(r, (Json{{"durum", "ok"}, {"bulunan", 0}, {"mesaj", BULUNAMADI}}));
    if (r.contains("konusmalar")) {
      EXPECT_EQ(r["bulunan"], 1);
      EXPECT_EQ(r["konusmalar"][0]["eslesen"], Json::array({"Sen: kahve alalım mı"}));
    }
    // Withdraws the reply set for all requests, so a broken connection does not carry over into
    // what follows.
    sunucu.hepsine(std::nullopt);
  }
}

TEST_F(BellekAraclariTest, AramaSunucusuz) {
  EXPECT_EQ(cagir("gecmis_konusmalarda_ara", {{"sorgu", "kahve"}}),
            (Json{{"durum", "ok"}, {"bulunan", 0}, {"mesaj", BULUNAMADI}}));
  // With no server to search by vector, the query is not sent for embedding either.
  EXPECT_TRUE(gemini.istekler().empty());
  EXPECT_TRUE(sunucu.istekler().empty());
}

}  // namespace
}  // namespace ostrevo
