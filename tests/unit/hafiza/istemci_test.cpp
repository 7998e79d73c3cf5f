/*
 * Tests the memory server's HTTP client against a fake server that records requests and can be
 * told to drop, delay or garble its answers. A call without a usable answer gives an empty
 * optional or false, and a failure counter inside the client decides when it stops sending. Broken
 * connections, time-outs and success bodies that do not parse raise the counter, a good answer
 * clears it, and error statuses such as 500 leave it alone. Three failures in a row, or a single
 * 401, close the client. The counter carries over from call to call, so the order of calls within
 * a test is part of what it checks.
 */
#include "app/hafiza/hafiza_istemci.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/fakes/sahte_hafiza.h"
#include "tests/unit/hafiza/test_yardimci.h"

namespace ostrevo::hafiza {
namespace {

using sahte::SahteHafiza;
using sahte::yanit;

struct IstemciTest : ::testing::Test {
  SahteHafiza sunucu;
  // The two added slashes must be trimmed from the base address, or the recorded paths would not
  // start with a single slash before v1.
  HafizaIstemcisi istemci{sunucu.taban() + "//", sunucu.token()};
};

TEST(Istemci, YapilandirilmamisIstemciHicbirSeyGondermez) {
  SahteHafiza sunucu;
  // Each pair lacks one half, first the token and then the address; either gap alone keeps the
  // client closed.
  for (auto [taban, token] : {std::pair<std::string, std::string>{sunucu.taban(), ""}, {"", "tok"}}) {
    HafizaIstemcisi i(taban, token);
    EXPECT_FALSE(i.acik());
    EXPECT_FALSE(i.bellek());
    EXPECT_FALSE(i.oturum_kaydet("yerel", 1, 2, "", {}, {}));
  }
  EXPECT_TRUE(sunucu.istekler().empty());
  EXPECT_FALSE(kullanilabilir(nullptr));
}

TEST_F(IstemciTest, YollarGovdelerVeBasliklar) {
  sunucu.bilgiler(Json::array({{{"bilgi", "Kızının adı Elif"}, {"kategori", "kisiler"}}}));
  // The id "a/b c?" must be percent-encoded: left raw, its slash would split the path and its
  // question mark would begin a query.
  sunucu.http().yanitla("DELETE", "/v1/bellek/a%2Fb%20c%3F", yanit(200, R"({"silindi": true})"));

  EXPECT_EQ(istemci.bellek()->at(0)["bilgi"], "Kızının adı Elif");
  EXPECT_EQ(*istemci.bilgi_ekle("Çay sever", "hobi"), (Json{{"eklendi", true}, {"gerekceler", Json::array()}}));
  EXPECT_TRUE(istemci.bilgi_sil("a/b c?"));
  EXPECT_EQ(*istemci.ozetler(), Json::array());
  // One chunk has a vector and one has none; the latter must arrive with "vektor": null, not
  // without the key.
  EXPECT_TRUE(istemci.oturum_kaydet("uzak", 1000.5, 1060.25, "Özet", {"ağ"},
                                    {{"ilk parça", Vektor{0.5, -1}}, {"ikinci", std::nullopt}}));
  EXPECT_EQ(*istemci.ara("elif", std::nullopt), Json::array());
  EXPECT_TRUE(istemci.ara("elif", Vektor{0.25}, 3));
  EXPECT_TRUE(istemci.kiraci_ayarla({{"ad", "ev"}}));
  EXPECT_EQ(istemci.durum()->at("durum"), "ok");

  const auto istekler = sunucu.istekler();
  std::vector<std::string> yollar;
  for (const auto& i : istekler) {
    yollar.push_back(i.yontem + " " + i.yol);
    // The headers are checked on the GET and DELETE requests as well, not just on those with a
    // body.
    EXPECT_EQ(i.basliklar.at("authorization"), "Bearer " + sunucu.token());
    EXPECT_EQ(i.basliklar.at("content-type"), "application/json");
  }
  // Requests are recorded in call order. The default count shows here too: ozetler() without an
  // argument asks for 12.
  EXPECT_EQ(yollar, (std::vector<std::string>{
                        "GET /v1/bellek", "POST /v1/bellek", "DELETE /v1/bellek/a%2Fb%20c%3F",
                        "GET /v1/ozetler?adet=12", "POST /v1/oturum", "POST /v1/ara", "POST /v1/ara",
                        "POST /v1/kiraci", "GET /v1/durum"}));
  EXPECT_EQ(sunucu.govdeler("POST", "/v1/bellek")[0],
            (Json{{"bilgi", "Çay sever"}, {"kategori", "hobi"}, {"kapsam", "kisi"}, {"tur", "taahhut"}}));
  EXPECT_EQ(sunucu.govdeler("POST", "/v1/oturum")[0],
            Json::parse(R"({"cihaz": "uzak", "basladi": 1000.5, "bitti": 1060.25, "ozet": "Özet",
                            "konular": ["ağ"], "parcalar": [{"metin": "ilk parça", "vektor": [0.5, -1.0]},
                                                            {"metin": "ikinci", "vektor": null}]})"));
  const auto aramalar = sunucu.govdeler("POST", "/v1/ara");
  // Without a count the search asks for 6 results, and a missing vector is sent as null.
  EXPECT_EQ(aramalar[0], (Json{{"sorgu", "elif"}, {"vektor", nullptr}, {"adet", 6}}));
  EXPECT_EQ(aramalar[1], (Json{{"sorgu", "elif"}, {"vektor", {0.25}}, {"adet", 3}}));
  EXPECT_EQ(istemci.hata_sayisi(), 0);
}

TEST_F(IstemciTest, YanitinBicimineGore) {
  struct Durum {
    const char* govde;
    bool liste_var;
  } durumlar[] = {
      {R"({"bilgiler": []})", true},  // an empty list is an answer
      {R"({"bilgiler": "yok"})", false},
      {R"({})", false},
      {R"([])", false},
  };
  for (const auto& d : durumlar) {
    sunucu.http().yanitla("GET", "/v1/bellek", yanit(200, d.govde));
    auto liste = istemci.bellek();
    // A list comes back only if the answer is an object whose bilgiler is an array. Other shapes
    // give no value, yet they are not counted as failures, which is why the counter is still 0
    // after the last row.
    EXPECT_EQ(liste.has_value(), d.liste_var) << d.govde;
    if (liste) EXPECT_TRUE(liste->empty());
  }
  EXPECT_EQ(istemci.hata_sayisi(), 0);
}

TEST_F(IstemciTest, Yanit401IstemciyiKapatir) {
  HafizaIstemcisi yanlis(sunucu.taban(), "yanlis-token");
  {
    // The catcher replaces the log's targets while it lives, so its block ends right after the
    // message is checked.
    test::GunlukYakala gunluk;
    EXPECT_FALSE(yanlis.bellek());
    EXPECT_NE(gunluk.metin().find("Hafıza sunucusu token'ı geçersiz; yerel hafızaya düşülüyor."), std::string::npos);
  }
  // One 401 lifts the counter straight past the limit of three, so the add below is refused
  // without a second request.
  EXPECT_EQ(yanlis.hata_sayisi(), 99);
  EXPECT_FALSE(yanlis.acik());
  EXPECT_FALSE(yanlis.bilgi_ekle("bir bilgi"));
  EXPECT_EQ(sunucu.istekler().size(), 1u);
}

TEST_F(IstemciTest, HataSayaci) {
  sunucu.hepsine(sahte::kopuk());
  EXPECT_FALSE(istemci.bellek());
  EXPECT_FALSE(istemci.bellek());
  EXPECT_EQ(istemci.hata_sayisi(), 2);

  // Error statuses count neither way.
  sunucu.hepsine(yanit(500, "{}"));
  {
    test::GunlukYakala gunluk;
    EXPECT_FALSE(istemci.bellek());
    EXPECT_NE(gunluk.metin().find("Hafıza sunucusu GET /v1/bellek -> 500"), std::string::npos);
  }
  EXPECT_EQ(istemci.hata_sayisi(), 2);

  // Clearing the override brings back the fake's normal answers, and one good answer takes the
  // counter from 2 to 0.
  sunucu.hepsine(std::nullopt);
  EXPECT_TRUE(istemci.bellek());
  EXPECT_EQ(istemci.hata_sayisi(), 0);
  EXPECT_TRUE(istemci.acik());

  // A success answer that is not JSON is a failure, but the first in a row: after two time-outs
  // it leaves the counter at 1 instead of shutting the client off.
  sunucu.hepsine(sahte::kopuk());
  EXPECT_FALSE(istemci.bellek());
  EXPECT_FALSE(istemci.bellek());
  EXPECT_EQ(istemci.hata_sayisi(), 2);
  // The success status first clears the 2 to 0, then the parse error raises it to 1, the number
  // shown in the log message.
  sunucu.hepsine(yanit(200, "<html>"));
  {
    test::GunlukYakala gunluk;
    EXPECT_FALSE(istemci.durum());
    EXPECT_NE(gunluk.metin().find("Hafıza sunucusuna ulaşılamadı (1): "), std::string::npos);
  }
  EXPECT_EQ(istemci.hata_sayisi(), 1);
  EXPECT_TRUE(istemci.acik());

  sunucu.hepsine(sahte::kopuk());
  EXPECT_FALSE(istemci.bellek());
  EXPECT_FALSE(istemci.bellek());
  // The unparsable answer left 1, and two dropped connections bring it to the limit of 3.
  EXPECT_EQ(istemci.hata_sayisi(), 3);
  EXPECT_FALSE(istemci.acik());

  // Shut off for the run: nothing more is sent, even to a server that would answer.
  sunucu.hepsine(std::nullopt);
  const auto once = sunucu.istekler().size();
  EXPECT_FALSE(istemci.bellek());
  EXPECT_EQ(sunucu.istekler().size(), once);
}

TEST_F(IstemciTest, ZamanAsimiBirHatadir) {
  HafizaIstemcisi sabirsiz(sunucu.taban(), sunucu.token(), std::chrono::milliseconds(200));
  sunucu.hepsine(yanit(200, R"({"bilgiler": []})", std::chrono::milliseconds(1500)));
  const auto bas = std::chrono::steady_clock::now();
  EXPECT_FALSE(sabirsiz.bellek());
  // The bound lies between the client's 200 ms limit and the server's 1500 ms delay, so a client
  // that waited for the whole answer would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - bas, std::chrono::milliseconds(1200));
  EXPECT_EQ(sabirsiz.hata_sayisi(), 1);
}

TEST_F(IstemciTest, AyniAndaKullanim) {
  constexpr int IS = 8, ADET = 10;
  // Runs the given body ADET times on each of IS threads, 8 * 10 = 80 calls on one shared client,
  // and joins them all before any check.
  auto hepsi = [&](auto govde) {
    std::vector<std::thread> isler;
    for (int t = 0; t < IS; ++t) isler.emplace_back([&] {
      for (int k = 0; k < ADET; ++k) govde();
    });
    for (auto& i : isler) i.join();
  };
  hepsi([&] { EXPECT_TRUE(istemci.bellek()); });
  EXPECT_EQ(istemci.hata_sayisi(), 0);
  EXPECT_EQ(sunucu.istekler().size(), static_cast<std::size_t>(IS * ADET));

  sunucu.hepsine(sahte::kopuk());
  hepsi([&] { EXPECT_FALSE(istemci.bellek()); });
  EXPECT_FALSE(istemci.acik());
  // The count may pass 3, because threads already sending when the third failure lands still add
  // their own. The request bound below is 80 + 2 * (2 + 8) = 100; without the shut-off, the second
  // round alone would bring the total to 160.
  EXPECT_GE(istemci.hata_sayisi(), 3);
  // Once three failures are in, nobody sends again: only requests already under way may land
  // (each perhaps twice: libcurl retries once on a reused connection that died).
  EXPECT_LE(sunucu.istekler().size(), static_cast<std::size_t>(IS * ADET + 2 * (2 + IS)));
}

}  // namespace
}  // namespace ostrevo::hafiza
