#include "app/ortak/metin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrevo::metin {
namespace {

struct Donusum {
  std::string girdi;
  std::string beklenen;
};

TEST(Katla, UsesTheLanguageIndependentMapping) {
  const std::vector<Donusum> tablo = {
      {"NAZLI", "nazli"},           // capital I folds to a dotted i
      {"nazlı", "nazlı"},           // dotless ı stays
      {"İ", "i\u0307"},             // dotted capital I keeps its dot as a combining mark
      {"Straße", "strasse"},        // full folding, not the simple one
      {"DEMİR", "demi\u0307r"},
  };
  for (const auto& s : tablo) EXPECT_EQ(katla(s.girdi), s.beklenen) << s.girdi;
  EXPECT_NE(katla("NAZLI"), katla("nazlı"));
}

TEST(Kucult, UsesTheRootLocale) {
  const std::vector<Donusum> tablo = {
      {"I", "i"},
      {"İ", "i\u0307"},
      {"İSTANBUL'DA Işık", "i\u0307stanbul'da işık"},
      {"ΟΔΟΣ", "οδος"},  // final sigma
      {"ß", "ß"},        // lower-casing never expands like folding does
  };
  for (const auto& s : tablo) EXPECT_EQ(kucult(s.girdi), s.beklenen) << s.girdi;
}

TEST(TurkceSadelestir, MapsTurkishLettersFoldsAndDropsMarks) {
  const std::vector<Donusum> tablo = {
      {"ŞİŞLİ'de Çağrı Öğün", "sisli'de cagri ogun"},
      {"ılık IŞIK", "ilik isik"},
      {"hâlâ kafé", "hala kafe"},
      {"ﬁyat ²", "fiyat 2"},         // compatibility forms decompose
      {"Ali´nin", "ali nin"},        // acute accent becomes a space and a dropped mark
      {"Ali'nin", "ali'nin"},        // apostrophes are the caller's business
      {"", ""},
  };
  for (const auto& s : tablo) EXPECT_EQ(turkce_sadelestir(s.girdi), s.beklenen) << s.girdi;
}

TEST(KodNoktalari, LengthHeadAndTailCountCodePoints) {
  EXPECT_EQ(uzunluk(""), 0u);
  EXPECT_EQ(uzunluk("çağrı"), 5u);
  EXPECT_EQ(uzunluk("a😀b"), 3u);
  EXPECT_EQ(uzunluk("a\xff" "b"), 3u);  // a stray byte still counts once

  EXPECT_EQ(bas("çağrı", 2), "ça");
  EXPECT_EQ(bas("çağrı", 0), "");
  EXPECT_EQ(bas("çağrı", 99), "çağrı");
  EXPECT_EQ(bas("😀😀", 1), "😀");
  EXPECT_EQ(son("çağrı", 2), "rı");
  EXPECT_EQ(son("çağrı", 0), "");
  EXPECT_EQ(son("çağrı", 99), "çağrı");
  EXPECT_EQ(son("a😀", 1), "😀");
}

TEST(Kirp, RemovesUnicodeWhiteSpaceOnlyAtTheEnds) {
  const std::vector<Donusum> tablo = {
      {" \t\n merhaba dünya \r\n", "merhaba dünya"},
      {"\u00A0\u3000\u2028söz\u202F\u0085", "söz"},
      {"\x1c" "a\x1f", "a"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
      {"   ", ""},
      {"", ""},
  };
  for (const auto& s : tablo) EXPECT_EQ(kirp(s.girdi), s.beklenen) << s.girdi;
}

TEST(GecerliUtf8, RejectsMalformedSequences) {
  for (const std::string s : {"", "ascii", "çağrı 😀", "\xef\xbf\xbf"}) EXPECT_TRUE(gecerli_utf8(s)) << s;
  for (const std::string s : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"}) {
    EXPECT_FALSE(gecerli_utf8(s)) << s;
  }
}

struct Eslesme {
  std::string metin;
  bool var;
};

void kontrol(const SozcukKumesi& kume, const std::vector<Eslesme>& tablo) {
  for (const auto& e : tablo) EXPECT_EQ(kume.iceriyor(e.metin), e.var) << e.metin;
}

TEST(SozcukKumesi, StopWordsNeedWhiteSpaceBeforeAndSpaceOrPunctuationAfter) {
  const SozcukKumesi kume({"sus", "sussana", "kapat", "kes", "dur", "durdur", "yeter", "bekle", "iptal"},
                          Sinir::bosluk);
  kontrol(kume, {
                    {"Sus!", true},
                    {"tamam, dur.", true},
                    {"İPTAL", true},
                    {"ıptal et", true},
                    {"I\u0307PTAL", true},        // İ typed as I + combining dot
                    {"bir saniye bekle?", true},
                    {"tamam\tyeter", true},
                    {"şimdi\u00A0kes", true},     // no-break space is white space
                    {"DURDUR lütfen", true},
                    {"sus...", true},
                    {"kesin", false},
                    {"durumu", false},
                    {"(sus)", false},
                    {"sus;", false},
                    {"tamam,dur", false},         // after a comma, not after white space
                    {"sus-", false},
                    {"", false},
                    {"devam et", false},
                });
}

TEST(SozcukKumesi, ApprovalWordsAreWholeWordsWithTheFourIsAsOne) {
  const SozcukKumesi olumlu({"evet", "tamam", "olur", "onaylıyorum", "onayla", "yap", "devam", "peki", "hı hı",
                             "hıhı", "tabii", "tamamdır", "ok", "okey"},
                            Sinir::kelime);
  kontrol(olumlu, {
                      {"EVET!", true},
                      {"TAMAMDIR", true},
                      {"ONAYLIYORUM", true},
                      {"Hİ Hİ", true},
                      {"(peki)", true},
                      {"ok.", true},
                      {"tamam;", true},
                      {"evettt", false},
                      {"yapsana", false},
                      {"okay", false},
                      {"hıhıhı", false},
                      {"evet_", false},          // underscore is part of a word
                      {"evet2", false},
                      {"evetя", false},          // letters of any script
                      {"evet\u0301", false},     // an accent makes another letter
                      {"evet\u0346 evet\u0346", false},  // even one that has no composed form
                      {"hı  hı", false},
                      {"", false},
                  });

  const SozcukKumesi olumsuz({"hayır", "yapma", "iptal", "vazgeç", "dur", "olmaz", "istemiyorum"},
                             Sinir::kelime);
  kontrol(olumsuz, {
                       {"Hayir", true},
                       {"HAYIR, yapma", true},
                       {"VAZGEÇ", true},
                       {"vazgec\u0327tim", false},
                       {"vazgec\u0327", true},   // ç typed as c + combining cedilla
                       {"İstemiyorum.", true},
                       {"durdur", false},
                       {"durdur dur", true},     // a later occurrence still counts
                       {"vazgec", false},
                       {"olmazsa", false},
                   });
}

TEST(SozcukKumesi, StemsStartAWordAndTakeAnyEnding) {
  const SozcukKumesi kokler({"vazgeç", "boş ver"}, Sinir::kelime_basi);
  kontrol(kokler, {
                      {"Vazgeçtim", true},
                      {"tamam, VAZGEÇELİM", true},
                      {"vazgeç", true},
                      {"boş verin", true},
                      {"avazgeçti", false},   // inside a word
                      {"_vazgeç", false},
                      {"vazgectim", false},
                      {"boşver", false},
                  });
}

TEST(SozcukKumesi, IgnoresEmptyWordsAndSurvivesBadUtf8) {
  const SozcukKumesi kume({"", "evet"}, Sinir::kelime);
  EXPECT_FALSE(kume.iceriyor("hiçbiri"));
  EXPECT_TRUE(kume.iceriyor("\xff" "evet\xc3"));
  EXPECT_FALSE(SozcukKumesi({}, Sinir::bosluk).iceriyor("evet"));
}

TEST(GunlukIcin, SatirSahtelenemezGecersizBaytKalmazUzunlukSinirli) {
  struct {
    std::string girdi;
    std::size_t azami;
    std::string beklenen;
  } tablo[] = {
      {"ben@ornek.com", 64, "ben@ornek.com"},
      {"ŞüĞ İı", 64, "ŞüĞ İı"},
      {"a\n[info] Telefon bağlandı (patron)", 64, "a\\x0A[info] Telefon bağlandı (patron)"},
      {"a\r\t\x1b[31m\x7f", 64, "a\\x0D\\x09\\x1B[31m\\x7F"},
      {"x\u2028y\u0085", 64, "x\\u2028y\\u0085"},
      {"a\xff\xc3" "b", 64, "a\uFFFD\uFFFDb"},
      {"abcçdef", 4, "abcç…"},
      {"abcd", 4, "abcd"},
  };
  for (const auto& d : tablo) {
    std::string sonuc = gunluk_icin(d.girdi, d.azami);
    EXPECT_EQ(sonuc, d.beklenen) << d.girdi;
    EXPECT_TRUE(gecerli_utf8(sonuc));
  }
}

}  // namespace
}  // namespace ostrevo::metin
