/*
 * Exercises the screen tools from the blank-picture check and file naming up to calls made through
 * the tool registry. A fake capture supplies the picture and a fake HTTP server plays the model,
 * so the tests need neither a display nor the network. The fixture fills the settings and the
 * picture, then registers the tools; each test calls them by name and compares the Json answer,
 * the recorded requests or the files written. The fake capture is shared with the registered
 * tools, so a test steers the next call by changing its fields.
 */
#include "app/tools/ekran.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/ortak/dosya.h"
#include "app/ortak/kodlama.h"
#include "tests/fakes/sahte_http.h"
#include "tests/unit/core/dongu.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace ekran_araclari;
using platform::Resim;

// The model name in this path has to match ayar.gorsel_model in the fixture, or the canned answers
// would be set for a path the tool does not request.
const char* const MODEL_YOLU = "/v1beta/models/gorsel-deneme:generateContent";

Resim duz(int g, int y, std::uint8_t deger, int kanal = 3) {
  // The product is computed as int before the cast; the largest picture here, 2880 x 1800 x 3 =
  // 15,552,000 bytes, fits easily.
  return Resim{g, y, kanal, std::vector<std::uint8_t>(static_cast<std::size_t>(g * y * kanal), deger)};
}

// Left half one grey, right half another, in 8 x 8 blocks: lossless at quality 100, so the grey
// copy holds exactly these two levels.
std::string iki_gri_jpeg(std::uint8_t sol, std::uint8_t sag) {
  Resim r = duz(32, 32, sol, 1);
  for (int y = 0; y < 32; ++y) {
    for (int s = 16; s < 32; ++s) r.veri[static_cast<std::size_t>(y * 32 + s)] = sag;
  }
  return platform::jpeg_kodla(r, 100);
}

// A capture that hands out a fixed picture (or none, or a failure) and counts the calls.
class SahteEkran : public platform::EkranYakalayici {
 public:
  std::optional<Resim> yakala() override {
    // Counted before the throw, so a failing capture still counts as a call.
    ++cagri;
    if (hata) throw std::runtime_error("yakalama bozuk");
    return resim;
  }
  std::string gerekenler() const override { return "deneme ekranı gerekli."; }
  std::string bos_goruntu_ipucu() const override { return "Ekranı denetleyin."; }

  // Empty means that no picture could be taken; hata takes precedence over it.
  std::optional<Resim> resim;
  bool hata = false;
  // Atomic, so a capture running on another thread can be counted without a data race.
  std::atomic<int> cagri{0};
};

// Binary mode keeps the JPEG bytes unchanged. A file that cannot be opened reads as an empty
// string, not as an error.
std::string oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Pins the limit from both sides: greys 100 and 107 differ by 7 and still count as blank, 100 and
// 108 differ by 8 and do not. Brightness alone does not matter, since an even 200 is as blank as
// an even 0. Empty or undecodable bytes are reported as not blank.
TEST(EkranBosMu, OtuzIkilikGriKopyadaSekizDuzeyEsik) {
  struct Durum {
    std::string jpeg;
    bool bos;
  } durumlar[] = {
      {platform::jpeg_kodla(duz(2880, 1800, 0), 75), true},
      {platform::jpeg_kodla(duz(64, 48, 200), 75), true},
      {iki_gri_jpeg(100, 107), true},
      {iki_gri_jpeg(100, 108), false},
      {iki_gri_jpeg(0, 255), false},
      {"", false},
      {"JPEG değil", false},
  };
  // The size identifies the failing case, as the JPEG bytes themselves would be unreadable in the
  // message.
  for (const auto& d : durumlar) EXPECT_EQ(bos_mu(d.jpeg), d.bos) << d.jpeg.size();
}

// Only the last path component survives, with surrounding blanks trimmed. A jpg, jpeg or png
// ending is kept in its own case, and another ending gets .jpg added, so ozet.gif becomes
// ozet.gif.jpg. Names that leave nothing usable, such as "klasor/" or "a/..", fall back to the
// default.
TEST(EkranKayitAdi, SonBilesenUzantiVeTarihliVarsayilan) {
  struct Durum {
    const char* istenen;
    const char* beklenen;  // nullptr: the dated default
  } durumlar[] = {
      {"rapor", "rapor.jpg"},
      {"rapor.PNG", "rapor.PNG"},
      {"  ekran.JPEG ", "ekran.JPEG"},
      {"ozet.gif", "ozet.gif.jpg"},
      {"../../.ssh/authorized_keys", "authorized_keys.jpg"},
      {"/etc/cron.d/is.jpg", "is.jpg"},
      {"klasor/", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"a/..", nullptr},
  };
  const std::regex VARSAYILAN(R"(zevrin-ekran-[0-9]{8}-[0-9]{6}\.jpg)");
  for (const auto& d : durumlar) {
    const std::string ad = kayit_adi(d.istenen, 1'700'000'000.0);
    // The null check must come first: comparing a std::string with a null pointer is undefined.
    if (d.beklenen) {
      EXPECT_EQ(ad, d.beklenen) << d.istenen;
    } else {
      EXPECT_TRUE(std::regex_match(ad, VARSAYILAN)) << d.istenen << " -> " << ad;
    }
  }
}

class EkranAraclariTest : public ::testing::Test {
 protected:
  // The random name keeps runs from sharing files. The folder is not created here, so the first
  // save has to work without it; remove_all accepts a missing path.
  EkranAraclariTest() : kok(fs::temp_directory_path() / ("ekran_" + kodlama::uuid4())) {
    ayar.gemini_taban_url = gemini.taban();
    ayar.gemini_api_key = "anahtar";
    ayar.gorsel_model = "gorsel-deneme";
    ekran->resim = Resim{2880, 1800, 3, {}};
    for (int i = 0; i < 2880 * 1800; ++i) {
      // i % 2880 is the column, so columns 0 to 1439 are grey 30 and the rest 220. That spread of
      // 190 is far above the blank limit.
      const auto v = static_cast<std::uint8_t>(i % 2880 < 1440 ? 30 : 220);
      ekran->resim->veri.insert(ekran->resim->veri.end(), {v, v, v});
    }
    // Comes last, because the tools are registered with the settings filled in above.
    kur();
  }
  ~EkranAraclariTest() override { fs::remove_all(kok); }

  // Needed again after a change to ayar, and then registers the same names on the same d. Changes
  // to ekran need no such call, as the pointer is shared.
  void kur() { yukle(d, ayar, {ekran, masaustu()}); }
  fs::path masaustu() const { return kok / "Masaüstü"; }
  // Drives the asynchronous call on io until it yields its result, so the tests can read as plain
  // sequential code.
  Json cagir(const std::string& ad, Json argumanlar = Json::object()) {
    return test::bitir(io, d.calistir(ad, std::move(argumanlar), nullptr), 10s);
  }

  fs::path kok;
  sahte::SahteHttp gemini;
  EkranAyari ayar;
  std::shared_ptr<SahteEkran> ekran = std::make_shared<SahteEkran>();
  AracDefteri d;
  asio::io_context io;
};

TEST_F(EkranAraclariTest, EkranaBakJpegVeSoruyuSiraylaGonderirYanitiKirpar) {
  gemini.yanitla("POST", MODEL_YOLU, sahte::yanit(200, R"({"candidates": [{"content": {"parts": [
      {"text": "  Ekranda bir "}, {"text": "tablo var.\n"}]}}]})"));
  Json s = cagir("ekrana_bak", {{"soru", "bu ne?"}});
  // The parts are joined before trimming: trimming each one first would lose the blank between
  // "bir" and "tablo".
  EXPECT_EQ(s, (Json{{"durum", "ok"}, {"yanit", "Ekranda bir tablo var."}}));

  auto istekler = gemini.istekler();
  // Fatal on a mismatch, because the lines below index the first request.
  ASSERT_EQ(istekler.size(), 1u);
  EXPECT_EQ(istekler[0].basliklar["x-goog-api-key"], "anahtar");
  Json govde = Json::parse(istekler[0].govde);
  // The instructions travel in the question's own text part, after the picture, and not in a
  // separate field.
  EXPECT_FALSE(govde.contains("systemInstruction"));
  EXPECT_FALSE(govde.contains("generationConfig"));
  ASSERT_EQ(govde["contents"].size(), 1u);
  const Json& parcalar = govde["contents"][0]["parts"];
  ASSERT_EQ(parcalar.size(), 2u);
  EXPECT_EQ(parcalar[0]["inlineData"]["mimeType"], "image/jpeg");
  EXPECT_EQ(parcalar[1]["text"],
            "Bu bir Linux ekran görüntüsü. Soru: bu ne?\nTürkçe, kısa ve telefonda sesli okunacak şekilde yanıtla. "
            "Gördüklerini uydurma; okunmuyorsa okunmadığını söyle.");
  // What the model sees is the 1600-pixel-wide copy.
  auto jpeg = kodlama::base64_coz(parcalar[0]["inlineData"]["data"].get<std::string>());
  ASSERT_TRUE(jpeg);
  auto gri = platform::jpeg_gri_coz(std::string(jpeg->begin(), jpeg->end()));
  ASSERT_TRUE(gri);
  EXPECT_EQ(gri->genislik, 1600);
  // Height shrinks in proportion: 1800 x 1600 / 2880 = 1000.
  EXPECT_EQ(gri->yukseklik, 1000);
}

TEST_F(EkranAraclariTest, EkranaBakBosEkranEksikEkranVeModelHatasi) {
  gemini.yanitla("POST", MODEL_YOLU, sahte::yanit(500, R"({"error": {"message": "iç hata"}})"));
  EXPECT_EQ(cagir("ekrana_bak", {{"soru", "x"}}),
            (Json{{"durum", "hata"}, {"mesaj", "Ekran görüntüsü yorumlanamadı."}}));
  // One request means that a server error is not retried; its own text, "iç hata", does not reach
  // the answer either.
  EXPECT_EQ(gemini.istekler().size(), 1u);

  // No key: the capture is made, the model is not reached.
  ayar.gemini_api_key = "";
  kur();
  EXPECT_EQ(cagir("ekrana_bak", {{"soru", "x"}})["mesaj"], "Ekran görüntüsü yorumlanamadı.");
  // One capture for each of the two calls so far.
  EXPECT_EQ(ekran->cagri.load(), 2);

  // A black screen: no request at all.
  ekran->resim = duz(2880, 1800, 0);
  EXPECT_EQ(cagir("ekrana_bak", {{"soru", "x"}}),
            (Json{{"durum", "hata"}, {"mesaj", "Ekran görüntüsü boş geldi. Ekranı denetleyin."}}));

  // With no picture the message ends in the gerekenler() text, while the blank one above ended in
  // bos_goruntu_ipucu().
  ekran->resim.reset();
  EXPECT_EQ(cagir("ekrana_bak", {{"soru", "x"}}),
            (Json{{"durum", "hata"}, {"mesaj", "Ekran görüntüsü alınamadı; deneme ekranı gerekli."}}));
  // Still the request from the first call: the missing key, the black screen and the missing
  // picture added none.
  EXPECT_EQ(gemini.istekler().size(), 1u);
}

TEST_F(EkranAraclariTest, KaydetMasaustuneJpegYazarAdKlasordenKacamaz) {
  struct Durum {
    const char* istenen;
    const char* ad;
  } durumlar[] = {{"rapor", "rapor.jpg"}, {"rapor.PNG", "rapor.PNG"}, {"../../disari", "disari.jpg"}};
  for (const auto& c : durumlar) {
    Json s = cagir("ekran_goruntusu_kaydet", {{"dosya_adi", c.istenen}});
    const fs::path yol = masaustu() / c.ad;
    EXPECT_EQ(s, (Json{{"durum", "ok"},
                       {"mesaj", std::string("Masaüstüne ") + c.ad + " olarak kaydedildi."},
                       {"yol", yol.string()}}));
    const std::string icerik = oku(yol);
    // FF D8 opens a JPEG, so rapor.PNG holds JPEG data too: the requested ending affects only the
    // name.
    EXPECT_EQ(icerik.substr(0, 2), "\xff\xd8") << c.ad;
    ASSERT_TRUE(platform::jpeg_gri_coz(icerik));
    EXPECT_EQ(platform::jpeg_gri_coz(icerik)->genislik, 1600);
  }
  // A taken name is never replaced: the next free one is written and named in the answer, the
  // user's picture stays; nothing was written outside the desktop folder.
  ekran->resim = duz(100, 50, 0);
  // Takes number 2 before tatil.jpg itself exists, so the later save must skip a gap already
  // filled and land on 3.
  ASSERT_TRUE(dosya_yaz_atomik(masaustu() / "tatil (2).jpg", "kullanıcının resmi"));
  const std::string once = oku(masaustu() / "rapor.jpg");
  for (const char* beklenen : {"rapor (2).jpg", "rapor (3).jpg"}) {
    EXPECT_EQ(cagir("ekran_goruntusu_kaydet", {{"dosya_adi", "rapor"}}),
              (Json{{"durum", "ok"},
                    {"mesaj", std::string("Masaüstüne ") + beklenen + " olarak kaydedildi."},
                    {"yol", (masaustu() / beklenen).string()}}));
    EXPECT_EQ(platform::jpeg_gri_coz(oku(masaustu() / beklenen))->genislik, 100);
  }
  EXPECT_EQ(oku(masaustu() / "rapor.jpg"), once);
  ASSERT_TRUE(dosya_yaz_atomik(masaustu() / "tatil.jpg", "kullanıcının resmi"));
  EXPECT_EQ(cagir("ekran_goruntusu_kaydet", {{"dosya_adi", "tatil.jpg"}})["yol"], (masaustu() / "tatil (3).jpg").string());
  EXPECT_EQ(oku(masaustu() / "tatil.jpg"), "kullanıcının resmi");
  EXPECT_EQ(oku(masaustu() / "tatil (2).jpg"), "kullanıcının resmi");
  // The one entry is the desktop folder, so no save left a file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(kok), fs::directory_iterator()), 1);

  // No argument: the dated default.
  Json s = cagir("ekran_goruntusu_kaydet");
  ASSERT_EQ(s["durum"], "ok");
  EXPECT_TRUE(std::regex_match(fs::path(s["yol"].get<std::string>()).filename().string(),
                               std::regex(R"(zevrin-ekran-[0-9]{8}-[0-9]{6}\.jpg)")));
  EXPECT_EQ(fs::path(s["yol"].get<std::string>()).parent_path(), masaustu());

  ekran->resim.reset();
  // Unlike ekrana_bak, this answer carries no gerekenler() text.
  EXPECT_EQ(cagir("ekran_goruntusu_kaydet"), (Json{{"durum", "hata"}, {"mesaj", "Ekran görüntüsü alınamadı."}}));
  // A capture that fails outright reaches the registry's own failure result.
  ekran->hata = true;
  EXPECT_EQ(cagir("ekran_goruntusu_kaydet")["durum"], "hata");
  EXPECT_EQ(cagir("ekrana_bak", {{"soru", "x"}})["durum"], "hata");
}

TEST(EkranAraclariKaydi, MasaustuKipiIcinOkuKatmaniEksikOlanakKaydedilmez) {
  auto adlar = [](const AracDefteri& d, bool mac) {
    std::vector<std::string> v;
    for (const auto& b : d.bildirimler(mac)) v.push_back(b["name"].get<std::string>());
    return v;
  };
  {
    AracDefteri d;
    yukle(d, {}, {std::make_shared<SahteEkran>(), "/tmp/masa"});
    const std::vector<std::string> hepsi = adlar(d, true);
    EXPECT_NE(std::find(hepsi.begin(), hepsi.end(), "ekrana_bak"), hepsi.end());
    EXPECT_NE(std::find(hepsi.begin(), hepsi.end(), "ekran_goruntusu_kaydet"), hepsi.end());
    // The flag only filters what is announced; tanim() below still finds the tools in the same
    // registry.
    const std::vector<std::string> masaustu_disi = adlar(d, false);
    EXPECT_EQ(std::find(masaustu_disi.begin(), masaustu_disi.end(), "ekrana_bak"), masaustu_disi.end());
    for (const char* ad : {"ekrana_bak", "ekran_goruntusu_kaydet"}) {
      EXPECT_EQ(d.tanim(ad)->yetki, OKU) << ad;
      EXPECT_TRUE(d.tanim(ad)->mac_gerekir) << ad;
    }
    EXPECT_TRUE(d.tanim("ekrana_bak")->asenkron());
    EXPECT_FALSE(d.tanim("ekran_goruntusu_kaydet")->asenkron());
    // The file name is optional, which is why a call without arguments works, whereas ekrana_bak
    // demands its question.
    EXPECT_FALSE(d.tanim("ekran_goruntusu_kaydet")->parametreler.contains("required"));
    EXPECT_EQ(d.tanim("ekrana_bak")->parametreler["required"], Json::array({"soru"}));
  }
  {
    AracDefteri d;
    // An empty desktop path drops just the saving tool, since looking at the screen writes no
    // file.
    yukle(d, {}, {std::make_shared<SahteEkran>(), {}});
    EXPECT_TRUE(d.tanim("ekrana_bak"));
    EXPECT_FALSE(d.tanim("ekran_goruntusu_kaydet"));
  }
  {
    AracDefteri d;
    // Both tools depend on the capture, so without one neither is registered, even with a folder
    // given.
    yukle(d, {}, {nullptr, "/tmp/masa"});
    EXPECT_FALSE(d.tanim("ekrana_bak"));
    EXPECT_FALSE(d.tanim("ekran_goruntusu_kaydet"));
  }
}

}  // namespace
}  // namespace ostrevo
