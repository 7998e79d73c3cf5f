/*
 * Exercises how a name is matched to a representative, how the configured list is validated, and
 * how the choice is stored and turned into prompt text. The object under test reads its settings
 * through a callback and its active choice from a file below a temporary folder. Tests either
 * write that file by hand or let a selection write it, then read the state back through the public
 * calls. With no usable file, the first entry of the list is active.
 */
#include "app/temsilci/temsilci.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/ortak/dosya.h"
#include "app/ortak/kodlama.h"

namespace ostrevo::temsilci {
namespace {

namespace fs = std::filesystem;

class TemsilciTest : public ::testing::Test {
 protected:
  // The callback returns the current value of ayar, so a test may change the settings after
  // construction and the next call sees them.
  TemsilciTest()
      : kok(fs::temp_directory_path() / ("temsilci_test_" + kodlama::uuid4())),
        t([this] { return ayar; }, kok / "hafiza") {}
  ~TemsilciTest() override { fs::remove_all(kok); }

  // The folder is made first because ofstream creates no parents; the temporary stream closes at
  // the end of its statement, so the content is on disk before the next read.
  void dosyaya(const std::string& icerik) {
    fs::create_directories(kok / "hafiza");
    std::ofstream(t.secim_dosyasi()) << icerik;
  }
  // Needs an existing selection file, as the result is dereferenced unchecked.
  std::string dosya() { return *dosya_oku(t.secim_dosyasi()); }

  // Must stay above t, whose initializer uses it: members are built in declaration order.
  fs::path kok;
  Json ayar = Json::array();
  Temsilciler t;
};

TEST_F(TemsilciTest, AdEslestirme) {
  struct Durum {
    std::string sorgu;
    std::optional<std::string> bulunan;
  };
  // Matching works both ways: the query may hold the name, or be a part of it. "de" fits both
  // Demir and Derya, and the earlier one in the list wins.
  std::vector<Durum> durumlar = {
      {"Nazlı", "Nazlı"},
      {"  zevrin ", "Zevrin"},
      {"ZEVRIN", "Zevrin"},
      {"bana nazlı'yı ver", "Nazlı"},
      {"de", "Demir"},
      {"Derya ile konuşayım", "Derya"},
      // Language-independent folding: the capital I becomes a dotted i.
      {"NAZLI", std::nullopt},
      {"nazli", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"Ayşe", std::nullopt},
  };
  for (const auto& c : durumlar) {
    auto b = t.bul(c.sorgu);
    EXPECT_EQ(b ? std::optional(b->ad) : std::nullopt, c.bulunan) << c.sorgu;
  }
}

TEST_F(TemsilciTest, AyarGecersizseVarsayilanlar_TekGecerliGirisListeyiDegistirir) {
  auto adlar = [](const std::vector<Temsilci>& l) {
    std::vector<std::string> a;
    for (const auto& x : l) a.push_back(x.ad);
    return a;
  };
  const std::vector<std::string> varsayilan = {"Zevrin", "Nazlı", "Demir", "Derya"};
  EXPECT_EQ(adlar(etkin_liste(Json::array())), varsayilan);
  EXPECT_EQ(adlar(etkin_liste(nullptr)), varsayilan);
  EXPECT_EQ(adlar(etkin_liste("Ayşe")), varsayilan);
  // No entry here counts: one lacks a voice, one has an empty voice, one is not an object.
  EXPECT_EQ(adlar(etkin_liste(Json::parse(R"([{"ad": "Ayşe"}, {"ad": "Can", "ses": ""}, 5])"))), varsayilan);

  // Only Can has both a name and a voice, so the list shrinks to one; a style of the wrong type
  // becomes empty instead of rejecting the entry.
  auto l = etkin_liste(Json::parse(R"([{"ad": "Ayşe"}, {"ad": "Can", "ses": "Puck", "uslup": 3}, "x"])"));
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].ad, "Can");
  EXPECT_EQ(l[0].ses, "Puck");
  EXPECT_EQ(l[0].uslup, "");
}

TEST_F(TemsilciTest, AktifSecimDosyasindan) {
  EXPECT_EQ(t.aktif().ad, "Zevrin");
  for (const char* bozuk : {R"(["Derya"])", "{bozuk", "", R"({"ad": 5})"}) {
    dosyaya(bozuk);
    EXPECT_EQ(t.aktif().ad, "Zevrin") << bozuk;
  }
  dosyaya(R"({"ad": "Demir"})");
  EXPECT_EQ(t.aktif().ad, "Demir");
  dosyaya(R"({"ad": "Demirhan"})");  // gone, but still matched by containment
  EXPECT_EQ(t.aktif().ad, "Demir");
}

TEST_F(TemsilciTest, Sec) {
  SecimSonucu s = t.sec("zevrin");
  EXPECT_FALSE(s.basarili);
  EXPECT_EQ(s.mesaj, "Zevrin zaten aktif.");
  ASSERT_TRUE(s.temsilci);
  EXPECT_EQ(s.temsilci->ad, "Zevrin");
  // Choosing the one already active, even by default, writes nothing.
  EXPECT_FALSE(fs::exists(t.secim_dosyasi()));

  s = t.sec("Ayşe");
  EXPECT_FALSE(s.basarili);
  EXPECT_EQ(s.mesaj, "Böyle bir temsilci yok. Seçenekler: Zevrin, Nazlı, Demir, Derya");
  EXPECT_FALSE(s.temsilci);

  s = t.sec("Derya");
  EXPECT_TRUE(s.basarili);
  EXPECT_EQ(s.mesaj, "Derya devraldı.");
  EXPECT_EQ(s.temsilci->ses, "Kore");
  EXPECT_EQ(dosya(), R"({"ad": "Derya"})");
  EXPECT_EQ(t.aktif().ad, "Derya");

  EXPECT_TRUE(t.sec("nazlı").basarili);
  EXPECT_EQ(dosya(), R"({"ad": "Nazlı"})");
}

TEST_F(TemsilciTest, SecimYazilamazsaHata) {
  fs::create_directories(kok);
  // A plain file where the folder belongs makes the write fail.
  std::ofstream(kok / "hafiza") << "klasör değil";
  EXPECT_THROW(t.sec("Derya"), std::runtime_error);
}

TEST_F(TemsilciTest, PromptEki) {
  EXPECT_EQ(t.prompt_eki(),
            "\nSENİN ADIN: Zevrin. Kendini bu isimle tanıt.\n"
            "ÜSLUBUN: Sakin, ölçülü ve net. Gereksiz laf kalabalığı yapmaz.\n"
            "Kullanıcı başka bir temsilci isterse (Nazlı, Demir, Derya) 'temsilci_degistir' aracını çağır; ses ve "
            "üslup değişir, hafıza ve yapabildiklerin aynı kalır.\n");
  // The text is built for the given representative while Zevrin stays active, so the alternatives
  // leave out Derya.
  EXPECT_NE(t.prompt_eki(*t.bul("Derya")).find("(Zevrin, Nazlı, Demir)"), std::string::npos);

  // With a single entry there is nobody to switch to, so the sentence about switching disappears.
  ayar = Json::parse(R"([{"ad": "Can", "ses": "Puck"}])");
  EXPECT_EQ(t.prompt_eki(), "\nSENİN ADIN: Can. Kendini bu isimle tanıt.\nÜSLUBUN: \n");
}

}  // namespace
}  // namespace ostrevo::temsilci
