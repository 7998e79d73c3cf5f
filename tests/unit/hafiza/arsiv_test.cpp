/*
 * Drives Arsiv against a temporary directory and checks both sides of it: konusma_yaz appends one
 * JSON line per session to a file named after a day, and konusmalari_ara reads those files back,
 * newest session first. Tests either write through the archive or plant raw files by hand, so that
 * damaged input reaches the same reader. A randomized test compares the search with a plain scan
 * of the same records. The last two tests need no files: they check parcala, which joins
 * transcript lines into chunks, and ozet_bolumu, which turns stored summaries into prompt text.
 */
#include "app/hafiza/arsiv.h"

#include <gtest/gtest.h>

#include <random>

#include "app/ortak/metin.h"
#include "app/ortak/zaman.h"
#include "tests/unit/hafiza/test_yardimci.h"

namespace ostrevo::hafiza {
namespace {

namespace fs = std::filesystem;
using test::GeciciDizin;

// Parses the text as local time, so the expected dates below hold in whatever time zone the
// machine runs.
double an(const char* yerel) { return zaman::yerel_iso_coz(yerel); }

struct ArsivTest : ::testing::Test {
  GeciciDizin dizin;
  Arsiv arsiv{dizin.yol};

  // Stores a session that lasts exactly 60 seconds. The assertion sits in a void helper, so a
  // failure leaves only the helper and the calling test goes on.
  void oturum(const std::string& id, const char* basladi, std::vector<std::string> dokum,
              const char* kaynak = "yerel") {
    ASSERT_TRUE(arsiv.konusma_yaz(id, kaynak, dokum, an(basladi), an(basladi) + 60));
  }
  std::vector<std::string> tarihler(const Json& hits) {
    std::vector<std::string> s;
    for (const auto& h : hits) s.push_back(h["tarih"]);
    return s;
  }
};

TEST_F(ArsivTest, GeceYarisiniGecenOturumBasladigiGuneYazilir) {
  // The two blank lines must vanish from the stored transcript. The end lies 300.9 seconds after
  // the start, and the expected record holds 300 and an end time without a fraction, so both are
  // cut down to whole seconds.
  auto yol = arsiv.konusma_yaz("id-1", "uzak", {"Sen: merhaba", "   ", "", "Zevrin: İyi geceler \"dostum\""},
                               an("2026-03-05T23:58:00"), an("2026-03-06T00:03:00") + 0.9);
  ASSERT_TRUE(yol);
  EXPECT_EQ(*yol, dizin.yol / "konusmalar" / "2026-03-05.jsonl");
  EXPECT_EQ(test::dosya(*yol),
            "{\"oturum_id\": \"id-1\", \"kaynak\": \"uzak\", \"basladi\": \"2026-03-05T23:58:00\", "
            "\"bitti\": \"2026-03-06T00:03:00\", \"sure_sn\": 300, "
            "\"dokum\": [\"Sen: merhaba\", \"Zevrin: İyi geceler \\\"dostum\\\"\"]}\n");
  EXPECT_FALSE(fs::exists(dizin.yol / "konusmalar" / "2026-03-06.jsonl"));
}

TEST_F(ArsivTest, BosDokumHicbirSeyYazmaz) {
  EXPECT_FALSE(arsiv.konusma_yaz("id", "yerel", {" ", "\t"}, an("2026-03-05T10:00:00"), an("2026-03-05T10:01:00")));
  EXPECT_FALSE(fs::exists(dizin.yol / "konusmalar"));
}

TEST_F(ArsivTest, AyniGunIkiOturumSonrakiOnceBulunur) {
  oturum("a", "2026-03-05T09:00:00", {"Sen: kahve saat kaçta", "Zevrin: Onda."});
  oturum("b", "2026-03-05T18:30:00", {"Sen: yarınki kahve iptal"});
  const std::string gun = test::dosya(dizin.yol / "konusmalar" / "2026-03-05.jsonl");
  EXPECT_EQ(std::count(gun.begin(), gun.end(), '\n'), 2);
  // The last record that opens with id b must begin right after the first line feed, which proves
  // that the second session was appended below the first and did not replace it.
  EXPECT_EQ(gun.rfind("{\"oturum_id\": \"b\""), gun.find('\n') + 1);
  Json hits = arsiv.konusmalari_ara("KAHVE");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0], (Json{{"tarih", "2026-03-05 18:30"}, {"kaynak", "yerel"},
                           {"eslesen", {"Sen: yarınki kahve iptal"}}}));
  EXPECT_EQ(hits[1]["tarih"], "2026-03-05 09:00");
}

TEST_F(ArsivTest, AramaKurallari) {
  oturum("1", "2026-03-03T10:00:00", {"Sen: İstanbul'a gidiyorum", "Zevrin: İyi yolculuklar"});
  oturum("2", "2026-03-04T10:00:00", {"Sen: istanbul trafiği", "Zevrin: Evet, yoğun."});
  oturum("3", "2026-03-05T10:00:00", {"Sen: ISTANBUL'DA yağmur", "Zevrin: \"şemsiye\" al"});
  // Each row gives a query and the start times it must return, newest first. The match ignores
  // case and may fall anywhere in a line, the speaker's name included, which is why "sen:" finds
  // all three sessions.
  struct Durum {
    const char* sorgu;
    std::vector<std::string> tarihler;
  } durumlar[] = {
      {"   ", {}},
      {"İstanbul", {"2026-03-03 10:00"}},                      // dotted capital only matches itself
      {"istanbul", {"2026-03-05 10:00", "2026-03-04 10:00"}},  // plain I lowers to i
      {"sen:", {"2026-03-05 10:00", "2026-03-04 10:00", "2026-03-03 10:00"}},
      {"\"şemsiye\"", {"2026-03-05 10:00"}},                   // text written with escapes
      {"yok böyle bir şey", {}},
  };
  for (const auto& d : durumlar) EXPECT_EQ(tarihler(arsiv.konusmalari_ara(d.sorgu)), d.tarihler) << d.sorgu;
  // The result carries the matching lines alone, in their original capitals, not the lower-cased
  // text used for comparing.
  EXPECT_EQ(arsiv.konusmalari_ara("sen:")[0]["eslesen"], Json::array({"Sen: ISTANBUL'DA yağmur"}));
}

TEST_F(ArsivTest, EnFazlaBesOturumAltiSatir) {
  // Seven days with eight matching lines each exceed both default limits. Days 7 down to 3 fill
  // the five places, and each result keeps six of its eight lines. The second argument, used
  // further down, replaces the limit of five.
  for (int g = 1; g <= 7; ++g) {
    std::vector<std::string> dokum;
    for (int i = 0; i < 8; ++i) dokum.push_back("Sen: kahve " + std::to_string(i));
    oturum(std::to_string(g), ("2026-03-0" + std::to_string(g) + "T08:00:00").c_str(), dokum);
  }
  Json hits = arsiv.konusmalari_ara("kahve");
  ASSERT_EQ(hits.size(), 5u);
  EXPECT_EQ(hits[0]["tarih"], "2026-03-07 08:00");
  EXPECT_EQ(hits[4]["tarih"], "2026-03-03 08:00");
  for (const auto& h : hits) EXPECT_EQ(h["eslesen"].size(), 6u);
  EXPECT_EQ(arsiv.konusmalari_ara("kahve", 2).size(), 2u);
}

TEST_F(ArsivTest, BozukArsivAtlanirSaglamKayitlarBulunur) {
  const fs::path k = dizin.yol / "konusmalar";
  // Only the first and fifth of these lines can give a result. The others are not JSON, an array,
  // a record whose transcript is a plain string, an empty line, and a record cut off before its
  // end.
  test::yaz(k / "2026-03-01.jsonl",
            "{\"basladi\": \"2026-03-01T08:00:00\", \"dokum\": [\"Sen: elma\"]}\n"
            "bu json değil elma\n"
            "[\"elma\"]\n"
            "{\"dokum\": \"elma\"}\n"
            "{\"dokum\": [5, null, \"Sen: elma\"], \"kaynak\": 3}\n"
            "\n"
            "{\"oturum_id\": \"kesik\", \"dokum\": [\"Sen: elma");
  test::yaz(k / "notlar.txt", "{\"dokum\": [\"Sen: elma\"]}\n");
  // A directory named like a day file must not stop the search when it is met among the real ones.
  fs::create_directories(k / "2026-03-02.jsonl");
  // The bytes ff and fe can never occur in UTF-8, so this line is skipped although the searched
  // word is in it.
  test::yaz(k / "2026-03-03.jsonl", std::string("{\"dokum\": [\"Sen: elma \xff\xfe\"]}\n"));
  Json hits = arsiv.konusmalari_ara("elma");
  ASSERT_EQ(hits.size(), 2u);
  // This is the fifth line of the planted file. It has no start, and its source is a number, so
  // both come back as empty text, and the 5 and null in its transcript are dropped. It precedes
  // the 08:00 record because later lines of a file come first.
  EXPECT_EQ(hits[0], (Json{{"tarih", ""}, {"kaynak", ""}, {"eslesen", {"Sen: elma"}}}));
  EXPECT_EQ(hits[1]["tarih"], "2026-03-01 08:00");
}

TEST_F(ArsivTest, YarimKalanSatirdanSonrakiKayitKaybolmaz) {
  const fs::path gun = dizin.yol / "konusmalar" / "2026-03-05.jsonl";
  // The planted line has no line feed. If the writer appended straight after it, the new record
  // would become part of the broken line and be lost with it.
  test::yaz(gun, "{\"oturum_id\": \"kesik\", \"dokum\": [\"Sen: arm");
  oturum("yeni", "2026-03-05T12:00:00", {"Sen: armut al"});
  Json hits = arsiv.konusmalari_ara("armut");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["tarih"], "2026-03-05 12:00");
}

// The search skips most lines on cheap tests of the raw text; on random text with the letters
// whose lower-casing is special it must find exactly what lower-casing every line finds.
TEST_F(ArsivTest, HizliEleme_TamAramayaDenktir) {
  // The Kelvin sign lowers to a plain k, a capital sigma has two small forms, and é appears both
  // as one code point and as e with a combining accent. Quotes and backslashes are here because
  // JSON escapes them, so the raw line differs from the text.
  const std::vector<std::string> harfler = {"a", "A", "e", "E", "i", "I", "İ", "ı", "k", "K", "\u212A", "s", "S",
                                            "Σ", "σ", "ς", "ş", "Ş", "é", "e\u0301", " ", ":", "\"", "\\", "1"};
  // The fixed seed makes every run use the same records and queries, so a failure can be repeated.
  std::mt19937 rng(12345);
  auto rastgele = [&](std::size_t en_cok) {
    std::string m;
    for (std::size_t n = 1 + rng() % en_cok; n > 0; --n) m += harfler[rng() % harfler.size()];
    return m;
  };
  std::vector<std::vector<std::string>> kayitlar;
  std::string gun;
  for (int r = 0; r < 300; ++r) {
    std::vector<std::string> dokum;
    for (int l = 0; l < 3; ++l) dokum.push_back(rastgele(12));
    const Json kayit = {{"basladi", "2026-03-05T10:00:00"}, {"dokum", dokum}};
    gun += (r % 5 == 0 ? json::ascii(kayit) : json::sikisik(kayit)) + "\n";  // some lines fully escaped
    kayitlar.push_back(std::move(dokum));
  }
  test::yaz(dizin.yol / "konusmalar" / "2026-03-05.jsonl", gun);

  for (int q = 0; q < 400; ++q) {
    std::string sorgu;
    // Odd rounds cut the query out of a stored line, so that many queries do match. Even rounds
    // build one freely from the letters.
    if (q % 2) {
      const auto& satir = kayitlar[rng() % kayitlar.size()][rng() % 3];
      sorgu = metin::kucult(satir).substr(0, 1 + rng() % 4);  // may cut a letter: fine, still a query
      // substr counts bytes, so the cut may end inside a multi-byte letter. Such a query is left
      // out, since it is no valid text.
      if (!metin::gecerli_utf8(sorgu)) continue;
    } else {
      sorgu = rastgele(3);
    }
    // A query of blanks alone becomes empty here and is expected to find nothing, though an empty
    // string would be found in every line.
    const std::string aranan = metin::kucult(metin::kirp(sorgu));
    std::size_t beklenen = 0;
    if (!aranan.empty()) {
      for (const auto& d : kayitlar) {
        bool var = false;
        for (const auto& l : d) var = var || metin::kucult(l).find(aranan) != std::string::npos;
        beklenen += var;
      }
    }
    // The limit of 1000 lies above the 300 records, so the count compared is the full number of
    // matches.
    EXPECT_EQ(arsiv.konusmalari_ara(sorgu, 1000).size(), beklenen) << sorgu;
  }
}

TEST(Parcala, SatirlarBolunmedenBirlestirilir) {
  const std::string yuz(100, 'x');
  auto p = parcala(std::vector<std::string>(7, yuz));
  // Two lines of 100 with a space make 201 characters, and the chunk is closed there. Seven lines
  // thus give 2 + 2 + 2 + 1, and the fourth chunk holds a single line.
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0], yuz + " " + yuz);
  EXPECT_EQ(metin::uzunluk(p[3]), 100u);

  const std::string uzun(500, 'u');
  // The long line joins the short one in front of it, although together they reach 505 characters.
  // A chunk closes after a line has made it long enough, so a line is never split.
  EXPECT_EQ(parcala({"kısa", uzun, "son"}), (std::vector<std::string>{"kısa " + uzun, "son"}));
  EXPECT_TRUE(parcala({}).empty());
  std::string ss;
  for (int i = 0; i < 90; ++i) ss += "ş";
  EXPECT_EQ(parcala({ss, ss}).size(), 1u);  // 181 characters, not bytes
}

TEST(OzetBolumu, SatirlarVeTarihler) {
  const double t = an("2026-03-05T14:07:00");
  // The start may be a number, a number held as text, unreadable text, missing or empty. The last
  // entry is not an object and must leave no line at all.
  const Json ozetler = Json::array({
      {{"basladi", t}, {"ozet", "Ağ altyapısı konuşuldu."}, {"konular", {"ağ", "fiyat"}}},
      {{"basladi", std::to_string(static_cast<long long>(t))}, {"ozet", "Metin tarih."}, {"konular", Json::array()}},
      {{"basladi", "dün"}, {"ozet", "Okunamayan tarih."}},
      {{"ozet", "Tarihsiz."}},
      {{"basladi", ""}, {"ozet", "Boş tarih."}},
      "nesne değil",
  });
  // A missing or empty start counts as 0, the epoch. Its local form depends on the time zone, so
  // it is computed here instead of written out. Unreadable text gives empty brackets instead.
  const std::string sifir = zaman::yerel_bicim(0, "%d.%m %H:%M");
  EXPECT_EQ(ozet_bolumu(ozetler),
            "\nÖNCEKİ KONUŞMALAR (en yeniden eskiye; kullanıcı 'geçen ne konuşmuştuk' derse buradan "
            "yanıtla, ayrıntı gerekiyorsa gecmis_konusmalarda_ara kullan):\n"
            "- [05.03 14:07] Ağ altyapısı konuşuldu.  (konular: ağ, fiyat)\n"
            "- [05.03 14:07] Metin tarih.\n"
            "- [] Okunamayan tarih.\n"
            "- [" + sifir + "] Tarihsiz.\n"
            "- [" + sifir + "] Boş tarih.\n");
  EXPECT_EQ(ozet_bolumu(Json::array()), "");
}

}  // namespace
}  // namespace ostrevo::hafiza
