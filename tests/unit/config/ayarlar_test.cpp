/*
 * Checks how settings are put together from defaults, the JSON file and environment variables, and
 * how bad input is refused. Most tests write a file with dosya(), fill ortam_ if they need
 * variables, then call yukle(), which hands the loader both; the variable wins over the file, and
 * the file over the default. Failures arrive as AyarHatasi, whose text is compared because the
 * user reads it and it must not reveal a secret. The later tests cover the telephone token, which
 * is written back to the same file, and keeping secrets out of child processes.
 */
#include "app/config/ayarlar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "app/ortak/dosya.h"
#include "app/ortak/surec.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, named after the process id and the test, and variables that come
// from a map. Tests run in parallel processes therefore don't share a file, and the developer's
// own variables don't change a result.
class AyarlarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kok_ = fs::temp_directory_path() / ("ostrevo-ayar-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run with the same process id would otherwise be read as this
    // test's settings.
    fs::remove_all(kok_);
    yollar_.base_dir = kok_;
    yollar_.veri_dizin = kok_;
  }
  void TearDown() override { fs::remove_all(kok_); }

  // Replaces the whole file, so a test can call it once per case. The unnamed stream closes at the
  // end of its statement, which puts the text on disk before the next load.
  void dosya(const std::string& icerik) {
    fs::create_directories(yollar_.config_dir());
    std::ofstream(yollar_.config_path(), std::ios::binary) << icerik;
  }
  // The file must exist by now, since the result is dereferenced straight away.
  std::string oku() { return *dosya_oku(yollar_.config_path()); }

  YuklemeSonucu yukle() {
    // A name that isn't in the map gives nullopt, meaning not set, while one mapped to "" gives an
    // empty text, meaning set but empty. The loader tells the two apart: the first leaves the
    // file's value, the second blanks it.
    return ayarlari_yukle(yollar_, [this](const std::string& ad) -> std::optional<std::string> {
      auto it = ortam_.find(ad);
      if (it == ortam_.end()) return std::nullopt;
      return it->second;
    });
  }

  fs::path kok_;
  Yollar yollar_;
  std::map<std::string, std::string> ortam_;
};

TEST_F(AyarlarTest, DosyaYokkenVarsayilanlar) {
  // dosya() hasn't been called, so even the config folder is missing, and that must not be an
  // error.
  auto s = yukle();
  EXPECT_TRUE(s.taninmayan.empty());
  EXPECT_EQ(s.ayarlar.saglayici, "gemini");
  EXPECT_EQ(s.ayarlar.web_port, 8765);
  EXPECT_EQ(s.ayarlar.sehir, "İstanbul");
  EXPECT_TRUE(s.ayarlar.mac_kipinde());
  EXPECT_EQ(s.ayarlar.yerelde_de_onay, Json::array({"komut_calistir", "dosya_sil"}));
  EXPECT_DOUBLE_EQ(s.ayarlar.servadin_timeout, 15.0);
  EXPECT_TRUE(s.ayarlar.yanki_giderme);
  EXPECT_EQ(s.ayarlar.azami_telefon_oturumu, 3);
  EXPECT_EQ(s.ayarlar.web_ek_kokenler, Json::array());
}

TEST_F(AyarlarTest, OrtamDosyayiEzerVeDonusturulur) {
  dosya(R"({"web_port": 9000, "gemini_api_key": "dosyadaki", "sozunu_kesme": false, "ses": "Puck"})");
  // Outer spaces and letter case don't matter: " 9100 " becomes 9100 and " EVET " becomes true. No
  // variable is given for ses, so Puck from the file stays.
  ortam_ = {{"ZEVRIN_WEB_PORT", " 9100 "}, {"ZEVRIN_GEMINI_API_KEY", ""}, {"ZEVRIN_SOZUNU_KESME", " EVET "},
            {"ZEVRIN_YANKI_GIDERME", "hayır"}};
  auto a = yukle().ayarlar;
  EXPECT_EQ(a.web_port, 9100);
  EXPECT_EQ(a.gemini_api_key, "");  // set-but-empty blanks the file's key
  EXPECT_TRUE(a.sozunu_kesme);
  EXPECT_FALSE(a.yanki_giderme);
  EXPECT_EQ(a.ses, "Puck");
}

TEST_F(AyarlarTest, MantikDonusumleri) {
  struct Durum {
    std::string deger;  // JSON text of the value
    bool beklenen;
  };
  // Text is true here for evet, true, 1 and yes, whatever its case or outer spaces. A number is
  // true unless it is zero, so 2 counts as true.
  const Durum durumlar[] = {
      {R"("evet")", true},  {R"("  Evet ")", true}, {R"("TRUE")", true}, {R"("1")", true},
      {R"("yes")", true},   {R"("hayır")", false},  {R"("0")", false},   {R"("no")", false},
      {R"("")", false},     {"false", false},       {"true", true},      {"0", false},
      {"2", true},
  };
  for (const auto& d : durumlar) {
    // deger goes in unquoted, so each case carries its own quotes and the text "0" and the number
    // 0 are both tried.
    dosya(R"({"sozunu_kesme": )" + d.deger + "}");
    EXPECT_EQ(yukle().ayarlar.sozunu_kesme, d.beklenen) << d.deger;
  }
}

TEST_F(AyarlarTest, SayiDonusumleri) {
  // 1e3 is parsed as the floating-point number 1000.0 and accepted as a port because nothing is
  // lost by converting it.
  dosya(R"({"sessizlik_ms": 450.0, "ozet_adedi": " -3 ", "servadin_timeout": "2.5", "web_port": 1e3})");
  auto a = yukle().ayarlar;
  EXPECT_EQ(a.sessizlik_ms, 450);  // a whole number written with a fraction
  EXPECT_EQ(a.ozet_adedi, -3);
  EXPECT_EQ(a.web_port, 1000);
  EXPECT_DOUBLE_EQ(a.servadin_timeout, 2.5);

  // A fraction is never cut off into another number: it is refused like a text would be.
  for (const char* kotu : {R"({"web_port": 8765.5})", R"({"sessizlik_ms": 450.9})", R"({"ozet_adedi": -0.5})",
                           R"({"web_port": "80a"})", R"({"web_port": "4.5"})", R"({"web_port": null})",
                           R"({"servadin_timeout": "hızlı"})", R"({"ses": 5})"}) {
    // Besides fractions, the list has digits followed by a letter, null, which doesn't fall back
    // to the default, and a number where a text is needed.
    dosya(kotu);
    EXPECT_THROW(yukle(), AyarHatasi) << kotu;
  }
}

TEST_F(AyarlarTest, HataMesajiKaynagiAdlandirirGizliDegeriYazmaz) {
  // An empty dosya means that no settings file is written. mesaj is compared in full, so a change
  // of wording in the loader has to be made here too.
  struct Durum {
    std::string dosya;
    std::map<std::string, std::string> ortam;
    std::string mesaj;
  };
  const std::string D = yollar_.config_path().string();  // every message names the whole path
  // When file and variable both give a key, the message names the variable, because its value is
  // the one in use: 9000 in the file is fine, "sekiz" is not. The value is shown as it was read,
  // so " -1 " keeps its spaces although it was understood as a number and failed the range check.
  const Durum durumlar[] = {
      {R"({"web_port": 8765.5})", {}, D + R"( içindeki "web_port" bir tamsayı olmalı; okunan değer: 8765.5)"},
      {R"({"web_port": "sekiz"})", {},
       D + R"( içindeki "web_port" bir tamsayı olmalı; okunan değer: "sekiz")"},
      {R"({"web_port": 9000})", {{"ZEVRIN_WEB_PORT", "sekiz"}},
       R"(ZEVRIN_WEB_PORT ortam değişkeni ("web_port" ayarı) bir tamsayı olmalı; okunan değer: "sekiz")"},
      {R"({"web_port": 65536})", {},
       D + R"( içindeki "web_port" 0 ile 65535 arasında bir tamsayı olmalı; okunan değer: 65536)"},
      {"", {{"ZEVRIN_WEB_PORT", " -1 "}},
       R"(ZEVRIN_WEB_PORT ortam değişkeni ("web_port" ayarı) 0 ile 65535 arasında bir tamsayı olmalı; okunan değer: " -1 ")"},
      {R"({"telefon_devam_sn": -5})", {},
       D + R"( içindeki "telefon_devam_sn" 0 ile 3600 arasında bir tamsayı olmalı; okunan değer: -5)"},
      {"", {{"ZEVRIN_SERVADIN_TIMEOUT", "hızlı"}},
       R"(ZEVRIN_SERVADIN_TIMEOUT ortam değişkeni ("servadin_timeout" ayarı) bir sayı olmalı; okunan değer: "hızlı")"},
      {R"({"ses": ["Puck"]})", {}, D + R"( içindeki "ses" bir metin olmalı; okunan değer: ["Puck"])"},
      {R"({"azami_telefon_oturumu": 0})", {},
       D + R"( içindeki "azami_telefon_oturumu" 1 ya da daha büyük bir tamsayı olmalı; okunan değer: 0)"},
      // Keys and tokens: the message says what is wrong, never what the value is.
      {R"({"gemini_api_key": 4242424242})", {},
       D + R"( içindeki "gemini_api_key" bir metin olmalı (değeri gizli olduğu için gösterilmiyor))"},
      {R"({"openai_api_key": ["sk-4242"]})", {},
       D + R"( içindeki "openai_api_key" bir metin olmalı (değeri gizli olduğu için gösterilmiyor))"},
      {R"({"servadin_client_secret": {"s": "4242"}})", {},
       D + R"( içindeki "servadin_client_secret" bir metin olmalı (değeri gizli olduğu için gösterilmiyor))"},
      {R"({"hafiza_sunucu_token": 4242})", {},
       D + R"( içindeki "hafiza_sunucu_token" bir metin olmalı (değeri gizli olduğu için gösterilmiyor))"},
      {R"({"telefon_token": 4242.5})", {},
       D + R"( içindeki "telefon_token" bir metin olmalı (değeri gizli olduğu için gösterilmiyor))"},
  };
  for (const auto& d : durumlar) {
    // A case without a file must not find the previous one's. Otherwise telefon_devam_sn: -5 would
    // still be there when the ZEVRIN_SERVADIN_TIMEOUT case runs, and the wrong setting could be
    // reported.
    fs::remove_all(kok_);
    if (!d.dosya.empty()) dosya(d.dosya);
    ortam_ = d.ortam;
    try {
      yukle();
      // Reached only if nothing was thrown. ADD_FAILURE records the failure and lets the remaining
      // cases run, where FAIL would leave the test.
      ADD_FAILURE() << d.mesaj;
    } catch (const AyarHatasi& e) {
      EXPECT_EQ(e.what(), d.mesaj);
    }
  }
}

TEST_F(AyarlarTest, AyristirmaHatasiGizliDegeriAlintilamaz) {
  // The parser's own text quotes what it read last; a key whose closing quote is missing would
  // reach the console that way.
  for (const char* icerik : {"{\"gemini_api_key\": \"AIza4242\n}", "{\"openai_api_key\": \"sk-4242\x01\"}",
                             "{\"telefon_token\": \"4242"}) {
    // Each text breaks off inside the value in another way: a raw line break, a control character,
    // and the end of the file.
    dosya(icerik);
    try {
      yukle();
      ADD_FAILURE() << icerik;
    } catch (const AyarHatasi& e) {
      std::string m = e.what();
      // rfind with position 0 can match only at the start, so this checks a prefix.
      EXPECT_EQ(m.rfind(yollar_.config_path().string() + " okunamadı: ", 0), 0u) << m;
      EXPECT_NE(m.find(". satır, "), std::string::npos) << m;  // still says where
      EXPECT_EQ(m.find("4242"), std::string::npos) << m;
    }
  }
}

// A syntax error in the user's own words: the whole path, the line and the column (in characters,
// where the parser stopped: the end of the token it could not take), and what was expected there.
TEST_F(AyarlarTest, SozdizimiHatasiTurkceSatirVeSutunla) {
  const std::string D = yollar_.config_path().string() + " okunamadı: ";
  // In {"şehir" "İzmir"} the second text ends at character 16. Counted in bytes it would be 18,
  // since ş and İ take two each. The last case has no line or column: 8.9e400 is well-formed and
  // merely too large for a double.
  const std::pair<std::string, std::string> durumlar[] = {
      {"{\n  \"ses\": \"Puck\",\n}", D + "3. satır, 1. sütun: çift tırnak içinde bir anahtar bekleniyordu: son öğeden "
                                     "sonra fazladan bir virgül olabilir"},
      {"{\"ses\": \"Puck\" \"sehir\": \"İzmir\"}", D + "1. satır, 22. sütun: ',' ya da '}' bekleniyordu: iki öğe "
                                                  "arasında virgül eksik olabilir"},
      {"{\"şehir\" \"İzmir\"}", D + "1. satır, 16. sütun: anahtardan sonra ':' bekleniyordu"},
      {"{\"uyandirmayla_ac\": evet}", D + "1. satır, 21. sütun: değer anlaşılamadı: metinler çift tırnak içinde "
                                          "yazılır; true, false ve null küçük harfle"},
      {"{\"ses\": [\"Puck\"", D + "1. satır, 16. sütun: dosya beklenmedik yerde bitti: kapanmamış bir {, [ ya da "
                                "tırnak olabilir"},
      {R"({"web_port": 8.9e400})", D + "bir sayı çok büyük"},
  };
  for (const auto& [icerik, mesaj] : durumlar) {
    dosya(icerik);
    try {
      yukle();
      ADD_FAILURE() << icerik;
    } catch (const AyarHatasi& e) {
      EXPECT_EQ(e.what(), mesaj) << icerik;
    }
  }
}

TEST_F(AyarlarTest, TaninmayanAnahtarIcinYakinOlanOnerilir) {
  // One missing underscore or a different letter case is close enough for a suggestion.
  // renk_temasi resembles no key and gets none, so the warning below lists it without a question.
  EXPECT_EQ(en_yakin_anahtar("gemini_apikey"), "gemini_api_key");
  EXPECT_EQ(en_yakin_anahtar("Web_Port"), "web_port");
  EXPECT_EQ(en_yakin_anahtar("renk_temasi"), std::nullopt);
  EXPECT_EQ(taninmayan_uyarisi({"gemini_apikey", "renk_temasi"}),
            "tanınmayan anahtar(lar) yok sayıldı: gemini_apikey (gemini_api_key mi demek istedin?), renk_temasi");
}

TEST_F(AyarlarTest, TaninmayanAnahtarlarSiraliVeAtilir) {
  // zzz comes first in the file but last in the result, so the names are sorted and not kept in
  // file order. Unknown keys don't stop the load.
  dosya(R"({"zzz": 1, "aaa": 2, "ses": "Puck"})");
  auto s = yukle();
  EXPECT_EQ(s.taninmayan, (std::vector<std::string>{"aaa", "zzz"}));
  EXPECT_EQ(s.ayarlar.ses, "Puck");

  dosya(R"([1, 2, 3])");  // a list counts as empty: defaults, no warning
  s = yukle();
  EXPECT_TRUE(s.taninmayan.empty());
  EXPECT_EQ(s.ayarlar.ses, "Charon");
}

TEST_F(AyarlarTest, BozukDosyaVeGecersizKip) {
  // The parser reports a syntax error and an oversized number as different kinds of exception.
  // Both must come out as AyarHatasi with the path in front.
  for (const char* bozuk : {"{bozuk", R"({"web_port": 8.9e400})"}) {
    dosya(bozuk);
    try {
      yukle();
      FAIL() << bozuk;
    } catch (const AyarHatasi& e) {
      EXPECT_EQ(std::string(e.what()).rfind(yollar_.config_path().string() + " okunamadı: ", 0), 0u) << e.what();
    }
  }
  // The bytes ff and fe can't occur in UTF-8 text.
  dosya("{\"ses\": \"\xff\xfe\"}");
  EXPECT_THROW(yukle(), AyarHatasi);
  // Copying or quoting a value this deep would overflow the stack.
  const std::string derin(100000, '[');
  for (const char* alan : {"temsilciler", "ses"}) {
    // The brackets are balanced, so the JSON is well-formed and its depth is the only reason to
    // refuse it.
    dosya(std::string("{\"") + alan + "\": " + derin + std::string(derin.size(), ']') + "}");
    try {
      yukle();
      FAIL() << alan;
    } catch (const AyarHatasi& e) {
      EXPECT_EQ(e.what(), yollar_.config_path().string() + " okunamadı: iç içe değerler çok derin");
    }
  }

  // Unlike the yes/no words, kip is matched with its letter case, so Mac is not mac. The unknown
  // key beside it doesn't hide the error.
  dosya(R"({"kip": "Mac", "bilinmeyen": 1})");
  try {
    yukle();
    FAIL();
  } catch (const AyarHatasi& e) {
    EXPECT_EQ(e.what(), "Geçersiz kip: 'Mac' (" + yollar_.config_path().string() +
                            " içindeki \"kip\"). Seçenekler: mac, sunucu");
  }
}

TEST_F(AyarlarTest, ListeAnahtarlariOrtamdanMetinOlarakGelir) {
  // A variable can hold only text, so the list comes as names joined by commas. It replaces the
  // default list instead of adding to it, which is why dosya_sil needs no approval here.
  ortam_ = {{"ZEVRIN_YERELDE_DE_ONAY", "komut_calistir,uygulama_ac"}};
  auto a = yukle().ayarlar;
  EXPECT_TRUE(a.yerelde_onay_gerekir("uygulama_ac"));
  EXPECT_FALSE(a.yerelde_onay_gerekir("dosya_sil"));
  Ayarlar varsayilan;
  EXPECT_TRUE(varsayilan.yerelde_onay_gerekir("dosya_sil"));
  EXPECT_FALSE(varsayilan.yerelde_onay_gerekir("dosya"));  // a list needs the whole name
}

TEST_F(AyarlarTest, TokenBirKezUretilirDigerAnahtarlarKorunur) {
  // The keys are deliberately not in alphabetical order (sehir would come before ses). The
  // comparison below therefore fails if rewriting the file sorts them, as well as if it loses one.
  dosya("{\n  \"ses\": \"Puck\",\n  \"sehir\": \"İzmir\",\n  \"web_port\": 9000\n}");
  Ayarlar a;
  std::string t1 = token_uret_ve_kaydet(yollar_, a);
  EXPECT_EQ(t1.size(), 43u);
  // None of these characters needs escaping in a URL or in JSON.
  EXPECT_EQ(t1.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(a.telefon_token, t1);
  std::string yazilan = oku();
  EXPECT_EQ(yazilan, "{\n  \"ses\": \"Puck\",\n  \"sehir\": \"İzmir\",\n  \"web_port\": 9000,\n"
                     "  \"telefon_token\": \"" + t1 + "\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat(yollar_.config_path().c_str(), &st), 0);
  // The mask drops the file type bits. The file now holds a secret, so only its owner may read it,
  // whatever mode dosya() left it with.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto once = fs::last_write_time(yollar_.config_path());
  // The token now exists, so the second call returns it. The unchanged write time shows that the
  // file wasn't rewritten even with the same content.
  EXPECT_EQ(token_uret_ve_kaydet(yollar_, a), t1);
  EXPECT_EQ(fs::last_write_time(yollar_.config_path()), once);
}

TEST_F(AyarlarTest, KirpilmisTokenKullanilirDosyaYazilmaz) {
  dosya(R"({"telefon_token": "  abc  "})");
  Ayarlar a;
  EXPECT_EQ(token_uret_ve_kaydet(yollar_, a), "abc");
  // Comparing the raw text shows that trimming applies to the returned value only.
  EXPECT_EQ(oku(), R"({"telefon_token": "  abc  "})");
}

TEST_F(AyarlarTest, DosyaYokkenTokenIleOlusturulur) {
  Ayarlar a;
  // Neither the file nor its folder exists yet, so the call has to create both.
  auto t = token_uret_ve_kaydet(yollar_, a);
  EXPECT_EQ(oku(), "{\n  \"telefon_token\": \"" + t + "\"\n}");
}

TEST_F(AyarlarTest, NesneOlmayanDosyaTokenUgrunaSilinmez) {
  // The loader treats a list as no settings at all, but a key can't be added to one. Storing the
  // token would mean throwing the user's text away, so the call fails and leaves the file as it
  // was.
  for (const char* icerik : {"[1, 2]", "{yarım"}) {
    dosya(icerik);
    Ayarlar a;
    EXPECT_THROW(token_uret_ve_kaydet(yollar_, a), AyarHatasi);
    EXPECT_EQ(oku(), icerik);
  }
}

// Every key, secret and token of the settings stays out of a child's environment, by its ZEVRIN_
// name and by value (a key from the file that the user also exported under another name); the
// other settings' variables and the rest of the environment go through.
// A hand-set token that is too short to be safe is honoured, with a warning that says what to do.
TEST(KisaToken, YirmiDortKarakterdenKisaysaUyarilir) {
  EXPECT_FALSE(kisa_token_uyarisi("abcdefghijklmnopqrstuvwx"));  // 24
  EXPECT_FALSE(kisa_token_uyarisi(std::string(43, 'a')));        // a generated one
  // Spaces are trimmed before counting: this is 4 characters, not 8.
  auto uyari = kisa_token_uyarisi("  1234  ");
  ASSERT_TRUE(uyari);
  EXPECT_EQ(uyari->find("1234"), std::string::npos);  // never the token itself
  EXPECT_NE(uyari->find("4 karakter, en az 24"), std::string::npos) << *uyari;
}

TEST_F(AyarlarTest, GizlilerCocukSureclereGecmez) {
  // Hiding also works by value, so the process id keeps these values from matching an unrelated
  // variable of the real environment by chance.
  const std::string pid = std::to_string(::getpid());
  dosya(R"({"gemini_api_key": "dosya-anahtari-)" + pid + R"(", "servadin_client_secret": "istemci-sirri-)" + pid +
        R"(", "hafiza_sunucu_token": "hafiza-tokeni-)" + pid + R"(", "sehir": "Ankara-)" + pid + R"("})");
  // The loader sees only ortam_, while the child's environment is built from the real one, so this
  // key is given in both.
  ortam_ = {{"ZEVRIN_OPENAI_API_KEY", "ortam-anahtari-" + pid}};
  // ZEVRIN_TELEFON_TOKEN is given to the loader nowhere, so it can be hidden by name only.
  // GEMINI_API_KEY equals a loaded secret, and SIRRIN_KOPYASI has one inside a longer text.
  const std::map<std::string, std::string> ortam = {
      {"ZEVRIN_OPENAI_API_KEY", "ortam-anahtari-" + pid},  {"ZEVRIN_TELEFON_TOKEN", "bos-da-olsa-gizli"},
      {"GEMINI_API_KEY", "dosya-anahtari-" + pid},         {"SIRRIN_KOPYASI", "x istemci-sirri-" + pid},
      {"HAFIZA_ICIN", "hafiza-tokeni-" + pid},             {"ZEVRIN_SEHIR", "Ankara-" + pid}};
  for (const auto& [ad, deger] : ortam) ::setenv(ad.c_str(), deger.c_str(), 1);
  gizlileri_cocuklardan_sakla(yukle().ayarlar);
  std::map<std::string, std::string> gorulen;
  for (const auto& giris : cocuk_ortami()) {
    // Splits at the first equals sign, since a value may contain more of them.
    const auto esit = giris.find('=');
    gorulen[giris.substr(0, esit)] = giris.substr(esit + 1);
  }
  // Done before the checks so that later tests in this process don't inherit the variables.
  for (const auto& [ad, deger] : ortam) ::unsetenv(ad.c_str());
  for (const char* ad : {"ZEVRIN_OPENAI_API_KEY", "ZEVRIN_TELEFON_TOKEN", "GEMINI_API_KEY", "SIRRIN_KOPYASI", "HAFIZA_ICIN"}) {
    EXPECT_EQ(gorulen.count(ad), 0u) << ad;
  }
  EXPECT_EQ(gorulen["ZEVRIN_SEHIR"], "Ankara-" + pid);
  EXPECT_EQ(gorulen["PATH"], ::getenv("PATH"));
}

}  // namespace
}  // namespace ostrevo
