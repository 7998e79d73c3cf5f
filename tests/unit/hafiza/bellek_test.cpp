/*
 * Checks Bellek, a store of short facts kept as one JSON array in a file, with the clock fixed so
 * that stamps and backup names are predictable. Adding a fact tidies the text, refuses it if it is
 * too short or close to a stored one, and drops the oldest facts beyond sixty; removal takes a
 * phrase and backs up what it takes out. The free functions sozcukler, benzer and bellek_bolumu
 * are tested alone, as they decide what counts as a repeat and what reaches the prompt. The last
 * two tests add facts from several threads at once and kill a process while it writes, since the
 * file must stay whole in both cases.
 */
#include "app/hafiza/bellek.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "app/ortak/metin.h"
#include "tests/unit/hafiza/test_yardimci.h"

namespace ostrevo::hafiza {
namespace {

using test::GeciciDizin;
namespace fs = std::filesystem;

const double OGLEN = zaman::yerel_iso_coz("2026-03-05T14:07:00");

struct BellekTest : ::testing::Test {
  // Declared before bellek, whose initializer reads its path. Members are destroyed in reverse
  // order, so the store also goes before its directory.
  GeciciDizin dizin;
  Bellek bellek{dizin.yol, nullptr, [] { return OGLEN; }};

  Json liste() { return bellek.bellek_oku(); }
  // Reads through kayit_bilgisi and not through the "bilgi" key, so a record that is a bare string
  // or lacks the key can be listed as well.
  std::vector<std::string> bilgiler() {
    std::vector<std::string> s;
    for (const auto& k : liste()) s.push_back(kayit_bilgisi(k));
    return s;
  }
  void dosyaya(const std::string& icerik) { test::yaz(bellek.yol(), icerik); }
};

TEST(Sozcukler, TurkceKatlamaAksanVeKesmeIsaretleri) {
  using S = std::set<std::string>;
  // An apostrophe joins the parts around it, so "Ali'nin" gives one word. The lone "3" is dropped
  // because single characters are not words.
  EXPECT_EQ(sozcukler("Ali'nin kızı İpek, 3 yaşında!"), (S{"alinin", "kizi", "ipek", "yasinda"}));
  // The typographic apostrophe behaves like the plain one, and the circumflex is folded away
  // together with the capitals.
  EXPECT_EQ(sozcukler("Ali’nin KÂĞIT işi"), (S{"alinin", "kagit", "isi"}));
  EXPECT_EQ(sozcukler("Café´ler"), (S{"cafe", "ler"}));  // the acute accent separates words
  EXPECT_EQ(sozcukler("ŞEKER ŞEKER seker"), (S{"seker"}));
  EXPECT_TRUE(sozcukler("a b c . !").empty());
}

TEST(Benzer, ortusme_katsayisi) {
  // The measure is the number of shared words divided by the word count of the shorter text, and
  // it must exceed 0.75. In the second row 3 of 4 words are shared, exactly 0.75, so the texts
  // differ; in the fourth, all 3 words of the short text lie inside the long one, which gives 1.
  struct Durum {
    const char* yeni;
    const char* eski;
    bool ayni;
  } durumlar[] = {
      {"Kahveyi şekersiz içer.", "kahveyi sekersiz icer", true},
      {"elma armut kiraz muz", "elma armut kiraz erik dut", false},       // 3/4 is not above 0.75
      {"elma armut kiraz muz", "elma armut kiraz muz dut", true},         // all four
      {"bir iki uc dort bes alti yedi sekiz dokuz on", "iki bes on", true},  // the short one inside
      {"a b c", "a b c", false},                                            // no words on either side
      {"", "kahve", false},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(benzer(d.yeni, d.eski), d.ayni) << d.yeni << " / " << d.eski;
    // The swapped call must agree, because the measure does not depend on which text is the new
    // one.
    EXPECT_EQ(benzer(d.eski, d.yeni), d.ayni) << "ters: " << d.yeni << " / " << d.eski;
  }
}

TEST_F(BellekTest, DosyaBicimiSirasiVeUnicode) {
  // Outer blanks go and inner runs, tabs included, shrink to one space before the text is stored.
  EXPECT_EQ(bellek.bellege_ekle("  Kızının   adı\tElif ", "kisiler").mesaj, "Kaydettim.");
  // "hobi" is not an accepted category. The fact is still taken, but filed under "diger", as the
  // expected file shows.
  EXPECT_TRUE(bellek.bellege_ekle("Sabahları çay içer", "hobi").tamam);
  EXPECT_EQ(test::dosya(bellek.yol()),
            "[\n"
            "  {\n"
            "    \"bilgi\": \"Kızının adı Elif\",\n"
            "    \"kategori\": \"kisiler\",\n"
            "    \"eklendi\": \"2026-03-05T14:07:00\"\n"
            "  },\n"
            "  {\n"
            "    \"bilgi\": \"Sabahları çay içer\",\n"
            "    \"kategori\": \"diger\",\n"
            "    \"eklendi\": \"2026-03-05T14:07:00\"\n"
            "  }\n"
            "]");
}

TEST_F(BellekTest, ReddedilenlerDosyayaDokunmaz) {
  ASSERT_TRUE(bellek.bellege_ekle("kahveyi sekersiz icer", "tercih").tamam);
  // The exact bytes are kept, so that the last check also notices a rewrite that changes nothing
  // but the layout.
  const std::string once = test::dosya(bellek.yol());
  EXPECT_EQ(bellek.bellege_ekle("Kahveyi şekersiz içer.", "kisisel").mesaj, "Bu bilgi zaten bellekte.");
  // Length is judged after trimming: "ab" is too short, however many blanks surround it.
  EXPECT_EQ(bellek.bellege_ekle("  ab \n", "tercih").mesaj, "Bilgi çok kısa.");
  EXPECT_EQ(test::dosya(bellek.yol()), once);
}

TEST_F(BellekTest, SozcuksuzMetinAsla_TekrarSayilmaz) {
  // The text is long enough to be stored but holds no words of two letters. With nothing to
  // compare, even an identical second copy is not a repeat.
  EXPECT_TRUE(bellek.bellege_ekle("a b c").tamam);
  EXPECT_TRUE(bellek.bellege_ekle("a b c").tamam);
  EXPECT_EQ(liste().size(), 2u);
}

TEST_F(BellekTest, UzunMetinKesilir) {
  std::string uzun;
  // One-byte and two-byte letters alternate, so 400 characters take 600 bytes. A cut made by bytes
  // would give a different text.
  for (int i = 0; i < 500; ++i) uzun += (i % 2 ? "ş" : "a");
  ASSERT_TRUE(bellek.bellege_ekle(uzun).tamam);
  EXPECT_EQ(bilgiler().at(0), metin::bas(uzun, 400));
}

TEST_F(BellekTest, AltmisSiniriEnEskileriAtar) {
  Json el_yazisi = Json::array();
  // Seventy facts, 10 to 79, are already above the limit, as a hand-edited file may be. One more
  // makes 71, so the 11 oldest go and "madde 21" becomes the first. The next addition drops just
  // one.
  for (int i = 10; i < 80; ++i) el_yazisi.push_back({{"bilgi", "madde " + std::to_string(i)}});
  dosyaya(el_yazisi.dump());
  ASSERT_TRUE(bellek.bellege_ekle("yeni bilgi 99").tamam);
  auto s = bilgiler();
  ASSERT_EQ(s.size(), 60u);
  EXPECT_EQ(s.front(), "madde 21");
  EXPECT_EQ(s.back(), "yeni bilgi 99");

  ASSERT_TRUE(bellek.bellege_ekle("yeni bilgi 98").tamam);
  EXPECT_EQ(bilgiler().front(), "madde 22");
}

TEST_F(BellekTest, BozukDosyaBosSayilirAmaIcerigiSaklanir) {
  // The three cases are text that is no JSON, valid JSON that is not an array, and an array cut
  // off in the middle.
  for (const std::string bozuk : {"bu json değil", "{\"bilgi\": \"x\"}", "[{\"bilgi\": \"yarım"}) {
    // A fresh directory for each case keeps the count of backups below at exactly one per damaged
    // file.
    GeciciDizin d;
    Bellek b{d.yol, nullptr, [] { return OGLEN; }};
    test::yaz(b.yol(), bozuk);
    EXPECT_TRUE(b.bellek_oku().empty()) << bozuk;
    ASSERT_TRUE(b.bellege_ekle("Kızının adı Elif").tamam) << bozuk;
    EXPECT_EQ(b.bellek_oku().size(), 1u);
    int yedek = 0;
    for (const auto& e : fs::directory_iterator(d.yol)) {
      // Only the prefix is compared, so the test does not depend on how the rest of the backup's
      // name is formed.
      if (e.path().filename().string().rfind("bellek.json.bozuk-", 0) == 0) {
        ++yedek;
        EXPECT_EQ(test::dosya(e.path()), bozuk);
      }
    }
    EXPECT_EQ(yedek, 1) << bozuk;
  }
}

TEST_F(BellekTest, YanlisTipliKayitlarKorunur) {
  const Json tuhaf = Json::parse(R"([{"bilgi": 5}, "kahveyi sekersiz icer", {"kategori": "is"}, null,
                                      {"bilgi": "Elif okula gidiyor", "kategori": 3}])");
  dosyaya(tuhaf.dump());
  // The stored copy is a bare string, not an object, and must still count as a known fact when
  // repeats are sought.
  EXPECT_EQ(bellek.bellege_ekle("Kahveyi şekersiz içer").mesaj, "Bu bilgi zaten bellekte.");
  ASSERT_TRUE(bellek.bellege_ekle("Pazartesi yüzmeye gider").tamam);
  Json sonra = liste();
  ASSERT_EQ(sonra.size(), 6u);
  // Odd records are kept exactly as they were, in their old places, while the new fact goes to the
  // end.
  for (std::size_t i = 0; i < tuhaf.size(); ++i) EXPECT_EQ(sonra[i], tuhaf[i]);

  const std::string bolum = bellek.bellek_prompt_eki();
  // A bare string has no category and is shown under "diger", while a category that is a number is
  // printed as its digits.
  EXPECT_NE(bolum.find("- [diger] kahveyi sekersiz icer\n"), std::string::npos);
  EXPECT_NE(bolum.find("- [3] Elif okula gidiyor\n"), std::string::npos);

  EXPECT_EQ(bellek.bellekten_sil("elif").mesaj, "1 kayıt silindi.");
  EXPECT_EQ(liste().size(), 5u);
}

TEST_F(BellekTest, SilmeHerEslesenKaydiVarsayilanKucultmeyleSiler) {
  // The phrase matches inside words too: "elif" is found in Elif, Elifnur and Selif'in, so three
  // of the four facts go.
  for (const char* b : {"Kızının adı Elif", "Elifnur ile çalışıyor", "Deniz kenarında oturur",
                        "Kardeşi Selif'in doğum günü mayısta"}) {
    ASSERT_TRUE(bellek.bellege_ekle(b).tamam) << b;
  }
  EXPECT_EQ(bellek.bellekten_sil("   ").mesaj, "Ne silineceği belirtilmedi.");
  // Default lower-casing: a dotted capital İ is not a plain i.
  EXPECT_EQ(bellek.bellekten_sil("ELİF").mesaj, "Eşleşen bilgi bulunamadı.");
  auto sonuc = bellek.bellekten_sil("  ELIF ");
  EXPECT_TRUE(sonuc.tamam);
  EXPECT_EQ(sonuc.mesaj, "3 kayıt silindi.");
  EXPECT_EQ(bilgiler(), std::vector<std::string>{"Deniz kenarında oturur"});
}

// A phrase that removes too much (or anything, being too short) removes nothing and asks for a
// narrower one; what is removed waits in a dated file beside the memory, the user's alone.
TEST_F(BellekTest, SilmeKapsamiSinirliSilinenlerYedeklenir) {
  const mode_t eski_umask = ::umask(0);  // whatever the umask, the files are the user's alone
  for (const char* b : {"Ailede kızı Elif okula gider", "Ailede oğlu Ali yüzer", "Ailede eşi Ayla doktor",
                        "Ailede annesi Ayşe emekli", "Ailede babası Ahmet balık tutar", "Ailede kardeşi Ali Rıza pilot"}) {
    ASSERT_TRUE(bellek.bellege_ekle(b).tamam) << b;
  }
  // One letter is too short to search for, though it occurs in these facts. The two-letter phrase
  // on the next line is refused as well.
  EXPECT_EQ(bellek.bellekten_sil("a").mesaj, "Arama çok kısa: en az üç harflik, silinecek bilgiye özgü bir ifade söyle.");
  EXPECT_EQ(bellek.bellekten_sil("Al").tamam, false);
  // Every fact holds "aile": six is over the five allowed.
  auto genis = bellek.bellekten_sil(" aile ");
  EXPECT_FALSE(genis.tamam);
  EXPECT_EQ(genis.mesaj, "'aile' 6 bilgiyle eşleşiyor; bir seferde en çok 5 bilgi silinir. Daha dar bir ifade söyle.");
  EXPECT_EQ(liste().size(), 6u);
  // Lists what a phrase would hit, in stored order, without removing anything. The removal that
  // follows reports the same two facts.
  EXPECT_EQ(bellek.eslesenler("ali"), (std::vector<std::string>{"Ailede oğlu Ali yüzer", "Ailede kardeşi Ali Rıza pilot"}));

  ASSERT_EQ(bellek.bellekten_sil("Ali").mesaj, "2 kayıt silindi.");
  EXPECT_EQ(liste().size(), 4u);
  // The name carries the fixed clock's date and time, 14:07:00 on 5 March 2026.
  const fs::path yedek = dizin.yol / "bellek-silinen-20260305-140700.json";
  ASSERT_TRUE(fs::exists(yedek));
  const Json silinen = Json::parse(test::dosya(yedek));
  // The backup holds the whole records and not just their texts, so the category can be restored
  // as well.
  ASSERT_EQ(silinen.size(), 2u);
  EXPECT_EQ(silinen[0]["bilgi"], "Ailede oğlu Ali yüzer");
  EXPECT_EQ(silinen[1]["kategori"], "diger");
  // A second removal in the same second keeps the first backup.
  ASSERT_EQ(bellek.bellekten_sil("Ayla").mesaj, "1 kayıt silindi.");
  EXPECT_TRUE(fs::exists(dizin.yol / "bellek-silinen-20260305-140700 (2).json"));
  ::umask(eski_umask);
  // The umask was 0 while these files were made, so the narrow permissions can only come from the
  // store itself.
  for (const auto& dosya : {bellek.yol(), yedek}) {
    EXPECT_EQ(fs::status(dosya).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << dosya;
  }
  EXPECT_EQ(fs::status(dizin.yol).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(BellekBolumu, BaslikVeSira) {
  // Facts are listed in stored order, oldest first, and a missing category is shown as "diger".
  const Json l = Json::parse(R"([{"bilgi": "eski", "kategori": "is"}, {"bilgi": "yeni"}])");
  EXPECT_EQ(bellek_bolumu(l),
            "\nDAHA ÖNCE ÖĞRENDİKLERİN (kullanıcı hakkında kalıcı bilgiler; doğal biçimde kullan, "
            "'hafızamda şu yazıyor' deme):\n- [is] eski\n- [diger] yeni\n");
  EXPECT_EQ(bellek_bolumu(Json::array()), "");
}

TEST(BellekBolumu, KarakterButcesiYenileriTutarIlkSigmayandaDurur) {
  // "- [diger] " is 10 characters; the text makes up the rest of each line.
  auto kayit = [](std::size_t satir_uzunlugu, const char* harf) {
    std::string b;
    for (std::size_t i = 0; i < satir_uzunlugu - 10; ++i) b += harf;
    return Json{{"bilgi", b}};
  };
  // Fourteen newest lines of 400 characters make 5600. A second-oldest line of 400 brings the sum
  // to 6000 and still fits, giving 15 lines. With 401 the sum is 6001 and it is left out, giving
  // 14. The oldest line, at 20 characters, would then fit, but the selection stops at the first
  // line that does not. The text is mostly two-byte letters, so counting bytes would keep far
  // fewer lines.
  struct Durum {
    std::size_t ikinci;  // line length of the second-oldest fact
    std::size_t tutulan;
  } durumlar[] = {{400, 15}, {401, 14}};
  for (const auto& d : durumlar) {
    Json l = Json::array({kayit(20, "k"), kayit(d.ikinci, "ğ")});
    for (int i = 0; i < 14; ++i) l.push_back(kayit(400, "ş"));
    const std::string bolum = bellek_bolumu(l);
    std::size_t satir = 0;
    for (char c : bolum) satir += c == '\n';
    EXPECT_EQ(satir - 2, d.tutulan) << d.ikinci;          // header line and leading line feed
    EXPECT_EQ(bolum.find("kkkk"), std::string::npos);     // the short oldest never sneaks in
  }
}

TEST_F(BellekTest, SekizIsParcacigiAyniAndaEkler) {
  // Eight threads with seven facts each make 56, below the limit of sixty, so none may be pushed
  // out by age. Any fact missing at the end was lost by two writers overwriting each other.
  constexpr int IS = 8, ADET = 7;
  std::vector<std::thread> isler;
  for (int t = 0; t < IS; ++t) {
    isler.emplace_back([this, t] {
      for (int k = 0; k < ADET; ++k) {
        // The thread and round numbers form one word, so two of these facts share only "kayit",
        // one word of two. That is 0.5, too little to be refused as a repeat.
        auto s = bellek.bellege_ekle("kayit t" + std::to_string(t) + "k" + std::to_string(k), "is");
        EXPECT_TRUE(s.tamam) << s.mesaj;
      }
    });
  }
  for (auto& i : isler) i.join();
  // Parses the file itself instead of asking the store, which would treat a damaged file as empty.
  auto j = json::coz(test::dosya(bellek.yol()));
  ASSERT_TRUE(j && j->is_array());
  std::set<std::string> gorulen;
  for (const auto& k : *j) gorulen.insert(kayit_bilgisi(k));
  EXPECT_EQ(gorulen.size(), static_cast<std::size_t>(IS * ADET));
}

// A writer killed at a random moment of a rewrite leaves the old file or the new one, whole.
TEST_F(BellekTest, YazarkenOldurulenSurecYarimDosyaBirakmaz) {
  Json kucuk = Json::array({{{"bilgi", "kucuk liste"}, {"kategori", "diger"}, {"eklendi", "x"}}});
  Json buyuk = Json::array();
  // Sixty facts of over 400 characters make the file about 24 KB, far larger than the other list,
  // so a mixture of the two could not pass for either.
  for (int i = 0; i < 60; ++i) buyuk.push_back({{"bilgi", std::string(400, 'b') + std::to_string(i)}});
  bellek.bellek_yaz(kucuk);

  // Left-over temporary files show that kills did land in the middle of rewrites. On a busy
  // machine the child may not have run at all before a kill, so rounds go on until one did.
  const auto yarim = [&] {
    int n = 0;
    // Counts everything except the memory file itself, which here means temporary files whose
    // writer died.
    for (const auto& e : fs::directory_iterator(dizin.yol)) n += e.path().filename().string() != "bellek.json";
    return n;
  };
  // At least 25 rounds are run. More follow, up to 400 in all, only while no kill has left a
  // temporary file.
  for (int tur = 0; tur < 25 || (yarim() == 0 && tur < 400); ++tur) {
    const pid_t cocuk = fork();
    ASSERT_GE(cocuk, 0);
    if (cocuk == 0) {
      // The child never leaves this loop, so it cannot reach the fixture's cleanup and delete the
      // directory its parent still uses.
      for (int i = 0;; ++i) bellek.bellek_yaz(i % 2 ? kucuk : buyuk);
    }
    // The wait runs from 2 ms to 11 ms in steps of 1.5 ms, so that kills land at different points
    // of a rewrite.
    usleep(static_cast<useconds_t>(2000 + 1500 * (tur % 7)));
    kill(cocuk, SIGKILL);
    int durum = 0;
    // Waits until the child is really gone. Only then is the file at rest and fit to be read.
    waitpid(cocuk, &durum, 0);
    auto j = json::coz(test::dosya(bellek.yol()));
    ASSERT_TRUE(j.has_value()) << "tur " << tur;
    EXPECT_TRUE(*j == kucuk || *j == buyuk) << "tur " << tur;
  }
  EXPECT_GT(yarim(), 0);
}

}  // namespace
}  // namespace ostrevo::hafiza
