// The real binary with a temporary data directory and a clean environment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "app/ortak/dosya.h"
#include "app/ortak/json.h"
#include "app/ortak/surec.h"
#include "tests/fakes/dinleyen_soket.h"
#include "tests/fakes/sahte_http.h"
#include "tests/fakes/yollar.h"

using ostrevo::test::ostrevo_ikilisi;

namespace ostrevo {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process against a data directory of its own. The process id
// and the test's name make up the directory's name, so tests running side by side do not share
// settings, tokens or logs. Within one test the directory lasts across runs, and a later run sees
// what an earlier one left.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    veri_ = fs::temp_directory_path() / ("ostrevo-cli-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(veri_);
    fs::create_directories(veri_);
  }
  // remove_all cannot delete entries from a directory its user may not write to, so the mode is
  // put back before it.
  void TearDown() override {
    ::chmod(veri_.c_str(), 0755);
    fs::remove_all(veri_);
  }

  // Replaces the whole settings file. The stream is a temporary that closes at the end of the
  // statement, so the content is on disk before a run started on the next line reads it.
  void ayar(const std::string& icerik) {
    fs::create_directories(veri_ / "config");
    std::ofstream(veri_ / "config/ayarlar.json", std::ios::binary) << icerik;
  }

  // A run mode that serves is stopped at the limit; what it wrote until then is in the result.
  SurecSonucu calistir(std::vector<std::string> argumanlar, std::vector<std::string> ortam = {},
                       std::chrono::milliseconds sure = std::chrono::seconds(20)) {
    SurecIstek istek;
    // env -i starts from an empty environment, so keys, HOME or DISPLAY of the machine running the
    // tests cannot change a result. env takes the leading NAME=value words as assignments and the
    // first other word as the command, which fixes the order here: assignments, program, then the
    // program's own arguments.
    istek.argumanlar = {"env", "-i", "PATH=/usr/bin:/bin", "OSTREVO_VERI_DIZIN=" + veri_.string()};
    // These come after the defaults, and for a repeated name env keeps the later value. A test can
    // replace PATH this way, as MasaustuBaslayamazsaPencereVeGunluk does to put its own zenity
    // first.
    for (auto& o : ortam) istek.argumanlar.push_back(o);
    istek.argumanlar.emplace_back(ostrevo_ikilisi());
    for (auto& a : argumanlar) istek.argumanlar.push_back(a);
    istek.sure = sure;
    return surec_calistir(istek);
  }

  fs::path veri_;
};

// Help and version answer on standard output with status 0. Mistakes in the options give status 2,
// and for an unknown option standard output stays empty, so a script reading it gets no usage text
// by accident.
TEST_F(Cli, YardimVeBilinmeyenSecenek) {
  auto y = calistir({"--help"});
  EXPECT_EQ(y.cikis_kodu, 0);
  EXPECT_NE(y.cikti.find("Ostrevo kişisel asistan"), std::string::npos);
  for (const char* metin : {"terminalde konuş", "yalnızca telefon sunucusu", "telefon token'ını yazdır",
                            "anahtarının eriştiği modelleri listele", "açılışta otomatik başlatmayı kapat",
                            "ayrıntılı günlük", "masaüstü olanaklarının durumunu"}) {
    EXPECT_NE(y.cikti.find(metin), std::string::npos) << metin;
  }

  // What runs without an option, and where the files are.
  EXPECT_NE(y.cikti.find("Seçeneksiz: masaüstü uygulaması"), std::string::npos) << y.cikti;
  EXPECT_NE(y.cikti.find("Veri klasörü : " + veri_.string() + "\n"), std::string::npos) << y.cikti;
  EXPECT_NE(y.cikti.find("Ayar dosyası : " + (veri_ / "config/ayarlar.json").string() + "\n"), std::string::npos);
  EXPECT_NE(y.cikti.find("Günlük       : " + (veri_ / "logs/ostrevo.log").string() + "\n"), std::string::npos);
  EXPECT_EQ(y.cikti.find("menü çubuğu"), std::string::npos);

  auto v = calistir({"--version"});
  EXPECT_EQ(v.cikis_kodu, 0);
  // "ostrevo " and the line feed are 9 characters, so a size above 10 asks for at least two
  // characters of version text between them.
  EXPECT_TRUE(v.cikti.starts_with("ostrevo ") && v.cikti.ends_with("\n") && v.cikti.size() > 10) << v.cikti;
  // Checked after both --help and --version have run: neither may go as far as opening the log.
  EXPECT_FALSE(fs::exists(veri_ / "logs"));

  // The terminal mode runs the phone server too: asking for both is a mistake, not the server alone.
  auto iki = calistir({"--sunucu", "--konsol"});
  EXPECT_EQ(iki.cikis_kodu, 2);
  EXPECT_NE(iki.hata_ciktisi.find("--sunucu ile --konsol birlikte kullanılmaz"), std::string::npos) << iki.hata_ciktisi;

  auto b = calistir({"--bilinmeyen"});
  EXPECT_EQ(b.cikis_kodu, 2);
  EXPECT_TRUE(b.cikti.empty());
  EXPECT_NE(b.hata_ciktisi.find("kullanım: ostrevo"), std::string::npos);
  EXPECT_NE(b.hata_ciktisi.find("--bilinmeyen"), std::string::npos);
}

// Turkish text being present does not prove that no English is left beside it, so English words
// from usual option-parser messages are searched for as well.
TEST_F(Cli, YardimVeHatalarTurkce) {
  auto y = calistir({"-h"});
  EXPECT_EQ(y.cikis_kodu, 0);
  EXPECT_NE(y.cikti.find("Kullanım: ostrevo"), std::string::npos) << y.cikti;
  EXPECT_NE(y.cikti.find("Seçenekler:"), std::string::npos) << y.cikti;
  for (const char* ingilizce : {"Usage", "Options", "OPTIONS", "help message"}) {
    EXPECT_EQ(y.cikti.find(ingilizce), std::string::npos) << ingilizce;
  }

  // Flags take no value: a value is a usage error, never a silent "off" or a run with the flag.
  struct Durum {
    std::vector<std::string> argumanlar;
    std::string neden;
  };
  // Each entry is the start of the expected reason, not all of it. An empty value (--modeller=) is
  // still a value, a detached one (--token 0) is a stray argument, and with two options the faulty
  // -v=1 is reported although --token after it is valid.
  const Durum durumlar[] = {
      {{"--token=0"}, "--token bir değer almaz: --token=0"},
      {{"--konsol=abc"}, "--konsol bir değer almaz: --konsol=abc"},
      {{"--sunucu=true"}, "--sunucu bir değer almaz"},
      {{"--modeller="}, "--modeller bir değer almaz"},
      {{"-v=1", "--token"}, "-v bir değer almaz"},
      {{"--help=1"}, "--help bir değer almaz"},
      {{"--token", "0"}, "tanınmayan argüman(lar): 0"},
      {{"-v1"}, "tanınmayan argüman(lar)"},
  };
  for (const auto& d : durumlar) {
    // A key is supplied so that a missing one, which ends --sunucu with status 1, cannot be what
    // stops the run. Status 2 then has to come from the reading of the options.
    auto r = calistir(d.argumanlar, {"ZEVRIN_GEMINI_API_KEY=k"});
    std::string ad = d.argumanlar[0];
    EXPECT_EQ(r.cikis_kodu, 2) << ad;
    EXPECT_TRUE(r.cikti.empty()) << ad << ": " << r.cikti;
    // rfind with position 0 can match only at the very start, so this is a prefix test: the usage
    // line must be the first thing written, with nothing logged before it.
    EXPECT_EQ(r.hata_ciktisi.rfind("kullanım: ostrevo [-h]", 0), 0u) << ad << ": " << r.hata_ciktisi;
    EXPECT_NE(r.hata_ciktisi.find("ostrevo: hata: " + d.neden), std::string::npos) << ad << ": " << r.hata_ciktisi;
    for (const char* ingilizce : {"Could not", "not expected", "argument"}) {
      EXPECT_EQ(r.hata_ciktisi.find(ingilizce), std::string::npos) << ad << ": " << r.hata_ciktisi;
    }
  }
  // Nothing ran: no token was created, no log written.
  EXPECT_FALSE(fs::exists(veri_ / "config"));
  EXPECT_FALSE(fs::exists(veri_ / "logs"));
}

// Two sources of a bad port, each tried in five modes, make ten runs, all expected to end the same
// way. The second source has a valid 8765 in the file and -1 in the environment, so it also shows
// that the environment wins and that the message then names the variable instead of the file.
TEST_F(Cli, GecersizPortHerKipteDuzgunBiter) {
  struct Kaynak {
    std::string dosya;                // settings file content, empty for none
    std::vector<std::string> ortam;
    std::string mesaj;
  };
  const Kaynak kaynaklar[] = {
      {R"({"web_port": 70000})", {},
       (veri_ / "config/ayarlar.json").string() +
           " içindeki \"web_port\" 0 ile 65535 arasında bir tamsayı olmalı; okunan değer: 70000\n"},
      {R"({"web_port": 8765})", {"ZEVRIN_WEB_PORT=-1"},
       "ZEVRIN_WEB_PORT ortam değişkeni (\"web_port\" ayarı) 0 ile 65535 arasında bir tamsayı olmalı; okunan "
       "değer: \"-1\"\n"},
  };
  // Phone server (flag and setting), terminal, the default desktop mode, and the token print-out.
  const std::vector<std::vector<std::string>> kipler = {{"--sunucu"}, {"ZEVRIN_KIP=sunucu"}, {"--konsol"}, {}, {"--token"}};
  for (const auto& k : kaynaklar) {
    for (const auto& kip : kipler) {
      ayar(k.dosya);
      std::vector<std::string> ortam = k.ortam, argumanlar;
      ortam.push_back("ZEVRIN_GEMINI_API_KEY=k");
      // An entry starting with ZEVRIN_ goes to the environment and any other to the command line.
      // So {"ZEVRIN_KIP=sunucu"} chooses the phone server with no argument at all, and the empty
      // entry runs the program without options.
      for (const auto& x : kip) (x.rfind("ZEVRIN_", 0) == 0 ? ortam : argumanlar).push_back(x);
      auto r = calistir(argumanlar, ortam);
      std::string ne = k.dosya + " " + (kip.empty() ? "(kipsiz)" : kip[0]);
      EXPECT_EQ(r.cikis_kodu, 1) << ne << ": " << r.hata_ciktisi;
      // The whole of standard error is compared, not searched: a log line, a second message or a
      // missing line feed would fail here.
      EXPECT_EQ(r.hata_ciktisi, k.mesaj) << ne;
      EXPECT_TRUE(r.cikti.empty()) << ne << ": " << r.cikti;
    }
  }
}

// The data directory is a child of the fixture's folder, because the cases turn it into a plain
// file or put a folder where the settings file belongs. calistir points at the fixture's folder
// itself, so the command is built by hand.
TEST_F(Cli, VeriDiziniHatalariDuzgunBiter) {
  struct Durum {
    std::string ad;
    std::function<void(const fs::path&)> hazirla;
    std::string mesaj;
  };
  const Durum durumlar[] = {
      // Nothing can be created under a plain file, even as root: the token cannot be saved.
      {"veri dizini bir dosya", [](const fs::path& v) { std::ofstream(v) << "x"; },
       (veri_ / "veri/config/ayarlar.json").string() + " yazılamadı: "},
      {"ayar dosyası bir klasör", [](const fs::path& v) { fs::create_directories(v / "config/ayarlar.json"); },
       (veri_ / "veri/config/ayarlar.json").string() + " okunamadı: "},
  };
  for (const auto& d : durumlar) {
    fs::path v = veri_ / "veri";
    // The first case leaves a plain file under this name, and the second could not create its
    // folders there without the removal.
    fs::remove_all(v);
    d.hazirla(v);
    SurecIstek istek;
    istek.argumanlar = {"env", "-i", "OSTREVO_VERI_DIZIN=" + v.string(), "ZEVRIN_GEMINI_API_KEY=k", ostrevo_ikilisi(),
                        "--sunucu"};
    istek.sure = std::chrono::seconds(20);
    auto r = surec_calistir(istek);
    EXPECT_EQ(r.cikis_kodu, 1) << d.ad << ": " << r.hata_ciktisi;
    // The expected text stops at the colon; the reason that follows it is left out of the
    // comparison.
    EXPECT_NE(r.hata_ciktisi.find(d.mesaj), std::string::npos) << d.ad << ": " << r.hata_ciktisi;
  }
}

// The half-block drawing of a QR code as a grey image, 6 pixels a module, for a decoder.
std::string karekod_resmi(const std::string& metin) {
  std::vector<std::string> satirlar;
  std::istringstream girdi(metin);
  for (std::string s; std::getline(girdi, s);) satirlar.push_back(s);
  std::vector<std::vector<bool>> koyu;
  std::size_t genislik = 0;
  // One line of text holds two rows of modules, the upper and the lower halves of its characters.
  // A full block darkens both, a half block one of them, and a space neither. An empty line still
  // adds two rows, which the padding below makes light.
  for (const auto& s : satirlar) {
    std::vector<bool> ust, alt;
    for (std::size_t i = 0; i < s.size();) {
      const std::string k = s.substr(i, s[i] == ' ' ? 1 : 3);  // a block is 3 bytes in UTF-8
      i += k.size();
      ust.push_back(k == "█" || k == "▀");
      alt.push_back(k == "█" || k == "▄");
    }
    genislik = std::max(genislik, ust.size());
    koyu.push_back(ust);
    koyu.push_back(alt);
  }
  // Rows must be equally long, or the pixels would no longer match the width in the header. The
  // added cells are false, which means light.
  for (auto& satir : koyu) satir.resize(genislik);
  constexpr std::size_t OLCEK = 6;
  // P5 is the binary grey PGM format: width, height and the largest grey value, then one byte per
  // pixel. A drawing of 30 characters by 15 lines has 30 rows of modules, so it becomes 180 by 180
  // pixels.
  std::string pgm = "P5 " + std::to_string(genislik * OLCEK) + " " + std::to_string(koyu.size() * OLCEK) + " 255\n";
  for (const auto& satir : koyu) {
    for (std::size_t t = 0; t < OLCEK; ++t) {
      for (bool k : satir) pgm += std::string(OLCEK, k ? '\0' : '\xff');
    }
  }
  return pgm;
}

TEST_F(Cli, TokenYazdirilirVeKaydedilir) {
  ayar(R"({"web_port": 9001, "gemini_api_key": "gizli-anahtar"})");
  auto r = calistir({"--token", "--sunucu"});
  ASSERT_EQ(r.cikis_kodu, 0) << r.hata_ciktisi;
  auto dosya = *dosya_oku(veri_ / "config/ayarlar.json");
  auto j = nlohmann::json::parse(dosya);
  // The settings written above hold no token, so one found here was made and saved by this run.
  // The printed address must carry that same token, or the phone would be given one the saved
  // settings do not hold.
  std::string token = j["telefon_token"];
  const std::string adres = "http://127.0.0.1:9001/telefon?t=" + token;
  const std::string bas = "\n  Cihaz token'ı : " + token + "\n  Yerel adres   : " + adres +
                          "\n\n  Telefon, mikrofon için HTTPS bir adres ister (tünel ya da sertifika). Adresini\n"
                          "  ayarlardaki telefon_adresi'ne yaz; nasıl alınacağı README'de, \"Telefondan bağlanmak\".\n\n"
                          "  Telefonun kamerasıyla okut:\n\n";
  // An exact match of the opening text lets everything after it be taken as the drawing. It is an
  // ASSERT because the substr below relies on the output being at least this long.
  ASSERT_EQ(r.cikti.substr(0, bas.size()), bas);
  // Not a terminal: no colour codes. The drawing is read back by a decoder nobody here wrote.
  const std::string kod = r.cikti.substr(bas.size());
  EXPECT_EQ(kod.find('\x1b'), std::string::npos);
  // GTEST_SKIP returns from the test, so the decoding and the log checks below it run where
  // zbarimg is installed.
  if (!fs::exists("/usr/bin/zbarimg")) GTEST_SKIP() << "zbarimg yok (scripts/kur.sh kurar)";
  std::ofstream(veri_ / "kod.pgm", std::ios::binary) << karekod_resmi(kod);
  SurecIstek okut;
  // --raw leaves out the symbol type that zbarimg would put before the data, so its output is the
  // decoded address and a line feed.
  okut.argumanlar = {"/usr/bin/zbarimg", "--raw", "-q", (veri_ / "kod.pgm").string()};
  auto okunan = surec_calistir(okut);
  EXPECT_EQ(okunan.cikti, adres + "\n") << okunan.hata_ciktisi;
  EXPECT_TRUE(fs::exists(veri_ / "logs/ostrevo.log"));
  // The key never reaches a log.
  EXPECT_EQ(dosya_oku(veri_ / "logs/ostrevo.log")->find("gizli-anahtar"), std::string::npos);
}

// A public address is printed whole; an unspecified host is shown as the machine's addresses,
// never as 0.0.0.0.
TEST_F(Cli, TokenGenelAdresleVeTumAdreslerde) {
  // The public address ends in a slash, while the address expected below has a single slash before
  // "telefon": the two must be joined without doubling it.
  ayar(R"({"web_host": "0.0.0.0", "web_port": 9001, "telefon_adresi": "https://ornek.trycloudflare.com/"})");
  auto r = calistir({"--token"});
  ASSERT_EQ(r.cikis_kodu, 0) << r.hata_ciktisi;
  const std::string token = nlohmann::json::parse(*dosya_oku(veri_ / "config/ayarlar.json"))["telefon_token"];
  EXPECT_NE(r.cikti.find("  Yerel adres   : http://127.0.0.1:9001/telefon?t=" + token + "\n"), std::string::npos) << r.cikti;
  EXPECT_NE(r.cikti.find("  Telefonda bir kez şunu aç:\n  https://ornek.trycloudflare.com/telefon?t=" + token + "\n"),
            std::string::npos)
      << r.cikti;
  EXPECT_EQ(r.cikti.find("0.0.0.0"), std::string::npos) << r.cikti;
  EXPECT_EQ(r.cikti.find("tunel-adresin"), std::string::npos) << r.cikti;
}

// --sunucu tells the page's whole address on the console at start, with the port the system
// chose; the token stays out of the log file.
TEST_F(Cli, SunucuSayfaAdresiniKonsoldaSoyler) {
  // Port 0 asks the system for a free port, so the test cannot clash with a server already
  // running. The program would serve on and on; the four-second limit ends it, which is why the
  // exit status is not checked.
  auto r = calistir({"--sunucu"}, {"ZEVRIN_GEMINI_API_KEY=k", "ZEVRIN_WEB_PORT=0"}, std::chrono::seconds(4));
  const std::string token = nlohmann::json::parse(*dosya_oku(veri_ / "config/ayarlar.json"))["telefon_token"];
  const std::string bas = "  Telefon sayfası (yerel): http://127.0.0.1:";
  const auto i = r.cikti.find(bas);
  ASSERT_NE(i, std::string::npos) << r.cikti;
  const std::string satir = r.cikti.substr(i + bas.size(), r.cikti.find('\n', i) - i - bas.size());
  EXPECT_NE(satir.rfind("0/", 0), 0u) << satir;  // never port 0
  EXPECT_TRUE(satir.ends_with("/telefon?t=" + token)) << satir;
  const auto gunluk = dosya_oku(veri_ / "logs/ostrevo.log");
  ASSERT_TRUE(gunluk);
  EXPECT_NE((*gunluk).find("Telefon sunucusu hazır: http://127.0.0.1:"), std::string::npos) << *gunluk;
  EXPECT_EQ((*gunluk).find(token), std::string::npos);
  // Log lines are written to standard error as well as to the file, so the token is looked for in
  // both. Standard output is the one place where it may appear.
  EXPECT_EQ(r.hata_ciktisi.find(token), std::string::npos);
}

// Desktop mode started from a menu has no terminal: the reason also goes into the log file and a
// dialog shows it.
TEST_F(Cli, MasaustuBaslayamazsaPencereVeGunluk) {
  const fs::path programlar = veri_ / "programlar";
  fs::create_directories(programlar);
  const fs::path kayit = veri_ / "zenity.txt";
  {
    // The inner block closes the file before the program runs it: Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream z(programlar / "zenity");
    z << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << kayit.string() << "'\n";
  }
  // A file made through ofstream has no execute permission, and without it the PATH search would
  // pass this one over and go on to a real zenity.
  fs::permissions(programlar / "zenity", fs::perms::owner_all);
  struct Durum {
    std::string ad, dosya, neden;
  } durumlar[] = {
      {"anahtar yok", "{}", "HATA: Hiçbir sağlayıcının API anahtarı yok."},
      {"bozuk ayar", "{\"ses\": \"Puck\",}", (veri_ / "config/ayarlar.json").string() + " okunamadı: 1. satır"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    ayar(d.dosya);
    // The record and the log of the first case are removed, or they could make the second pass
    // without a dialog or a log line of its own.
    fs::remove(kayit);
    fs::remove_all(veri_ / "logs");
    // No option means desktop mode. DISPLAY makes it look as if a desktop session were there, and
    // the changed PATH leads to the recording script.
    auto r = calistir({}, {"PATH=" + programlar.string() + ":/usr/bin:/bin", "DISPLAY=:99"});
    EXPECT_EQ(r.cikis_kodu, 1);
    EXPECT_NE(r.hata_ciktisi.find(d.neden), std::string::npos) << r.hata_ciktisi;
    const auto gunluk = dosya_oku(veri_ / "logs/ostrevo.log");
    ASSERT_TRUE(gunluk) << "günlüğe yazılmadı";
    EXPECT_NE((*gunluk).find("Ostrevo başlatılamadı: " + d.neden), std::string::npos) << *gunluk;
    const auto pencere = dosya_oku(kayit);
    ASSERT_TRUE(pencere) << "pencere açılmadı";
    // The arguments are compared in order from the start of the record: the kind of dialog, its
    // title, then the text. The text may go on after the reason.
    EXPECT_EQ((*pencere).rfind("--error\n--title=Ostrevo başlatılamadı\n--text=" + d.neden, 0), 0u) << *pencere;
  }
  // The other modes have a terminal: no dialog there.
  ayar("{}");
  fs::remove(kayit);
  // The same missing key as in the first case and the same PATH and DISPLAY, so the mode is the
  // one thing left to explain why no dialog is recorded.
  auto sunucu = calistir({"--sunucu"}, {"PATH=" + programlar.string() + ":/usr/bin:/bin", "DISPLAY=:99"});
  EXPECT_EQ(sunucu.cikis_kodu, 1);
  EXPECT_FALSE(fs::exists(kayit));
}

TEST_F(Cli, AnahtarDenetimleri) {
  auto yok = calistir({"--sunucu"});
  EXPECT_EQ(yok.cikis_kodu, 1);
  EXPECT_NE(yok.hata_ciktisi.find("HATA: Hiçbir sağlayıcının API anahtarı yok.\n" +
                                  (veri_ / "config/ayarlar.json").string() + " içine en az birini yaz:\n  gemini_api_key  — "),
            std::string::npos);
  // Stopped before a token was created.
  EXPECT_FALSE(fs::exists(veri_ / "config/ayarlar.json"));

  // The chosen provider is written with a capital and is still recognised: the complaint is about
  // its key. The misspelt "gemnii" further down is the case that counts as unknown. The message
  // repeats the name as the user wrote it, and lists the providers that do have a key.
  auto secili = calistir({"--sunucu"}, {"ZEVRIN_OPENAI_API_KEY=k", "ZEVRIN_SAGLAYICI=Gemini"});
  EXPECT_EQ(secili.cikis_kodu, 1);
  EXPECT_NE(secili.hata_ciktisi.find("HATA: Seçili sağlayıcı 'Gemini' için anahtar yok (" +
                                     (veri_ / "config/ayarlar.json").string() + "). Anahtarı olanlar: openai"),
            std::string::npos)
      << secili.hata_ciktisi;

  // A name no provider has is said as such, with the names there are.
  auto bilinmeyen = calistir({"--sunucu"}, {"ZEVRIN_GEMINI_API_KEY=k", "ZEVRIN_SAGLAYICI=gemnii"});
  EXPECT_EQ(bilinmeyen.cikis_kodu, 1);
  EXPECT_NE(bilinmeyen.hata_ciktisi.find("HATA: Bilinmeyen sağlayıcı 'gemnii' (" + (veri_ / "config/ayarlar.json").string() +
                                         " içindeki \"saglayici\"). Bilinenler: gemini, openai."),
            std::string::npos)
      << bilinmeyen.hata_ciktisi;
}

// The ISP tools come with all three Servadin settings and last; without the secret they are not
// declared and the start-up says so once. The secret reaches no log.
TEST_F(Cli, IssAraclariYalnizcaTamAyarlaYuklenir) {
  const std::vector<std::string> ortak = {"ZEVRIN_GEMINI_API_KEY=k", "ZEVRIN_WEB_PORT=0",
                                          "ZEVRIN_SERVADIN_BASE_URL=http://127.0.0.1:9",
                                          "ZEVRIN_SERVADIN_CLIENT_ID=zevrin"};
  // In the first round the secret is set but empty, which must count the same as not being set.
  // The other two Servadin settings stay the same, so the secret alone decides the difference
  // between the rounds.
  for (const bool tam : {false, true}) {
    auto ortam = ortak;
    ortam.push_back(std::string("ZEVRIN_SERVADIN_CLIENT_SECRET=") + (tam ? "cok-gizli-sir" : ""));
    const auto r = calistir({"--sunucu"}, ortam, std::chrono::seconds(5));
    const std::string& g = r.hata_ciktisi;
    // Counts occurrences instead of only looking for one, so a message written twice fails as
    // surely as a missing one.
    const auto say = [&g](const std::string& parca) {
      std::size_t n = 0;
      for (auto i = g.find(parca); i != std::string::npos; i = g.find(parca, i + 1)) ++n;
      return n;
    };
    EXPECT_EQ(say("Servadin yapılandırılmamış; iş araçları kapalı."), tam ? 0u : 1u) << g;
    EXPECT_EQ(say("Servadin iş araçları kaydedildi."), tam ? 1u : 0u) << g;
    ASSERT_EQ(say("Yüklenen araçlar ("), 1u) << g;
    for (const char* ad : {"abone_ara", "abone_borcu", "abone_hat_durumu", "ariza_kaydi_ac"}) {
      // With all the settings each tool name may occur once in the whole log, and without the
      // secret not at all, so no other line may mention a tool that is off.
      EXPECT_EQ(say(ad), tam ? 1u : 0u) << g;
    }
    EXPECT_EQ(g.find("cok-gizli-sir"), std::string::npos);
  }
  if (auto dosya = dosya_oku(veri_ / "logs/ostrevo.log")) EXPECT_EQ(dosya->find("cok-gizli-sir"), std::string::npos);
}

// Three kinds of mistake in the settings file: a value outside the known choices and a value of
// the wrong type stop the program with status 1, while an unknown key costs no more than a
// warning.
TEST_F(Cli, AyarHatalari) {
  ayar("{\"kip\": \"Mac\", \"fazla\": 1}");
  auto kip = calistir({"--token"});
  EXPECT_EQ(kip.cikis_kodu, 1);
  EXPECT_NE(kip.hata_ciktisi.find("Geçersiz kip: 'Mac' (" + (veri_ / "config/ayarlar.json").string() +
                                  " içindeki \"kip\"). Seçenekler: mac, sunucu"),
            std::string::npos)
      << kip.hata_ciktisi;
  // The file also holds the unknown key "fazla", yet the refused mode is reported without a
  // warning about it.
  EXPECT_EQ(kip.hata_ciktisi.find("tanınmayan"), std::string::npos);

  ayar("{\"fazla\": 1, \"ses\": \"Puck\", \"gemini_apikey\": \"k\"}");
  auto uyari = calistir({"--token"});
  EXPECT_EQ(uyari.cikis_kodu, 0);
  // Known keys such as "ses" must stay out of the list. Of the two unknown ones, gemini_apikey is
  // one underscore away from a real key and gets a suggestion, while "fazla" resembles none and
  // gets no hint.
  EXPECT_NE(uyari.hata_ciktisi.find("WARNING config             " + (veri_ / "config/ayarlar.json").string() +
                                    ": tanınmayan anahtar(lar) yok sayıldı: fazla, gemini_apikey (gemini_api_key mi "
                                    "demek istedin?)"),
            std::string::npos)
      << uyari.hata_ciktisi;
  // The warning comes before the log file is attached.
  EXPECT_EQ(dosya_oku(veri_ / "logs/ostrevo.log")->find("tanınmayan"), std::string::npos);

  ayar("{\"web_port\": \"sekiz\"}");
  auto sayi = calistir({"--token"});
  EXPECT_EQ(sayi.cikis_kodu, 1);
  EXPECT_NE(sayi.hata_ciktisi.find("web_port"), std::string::npos);
}

TEST_F(Cli, VeriDiziniKullanilamazsaKonsolaGunlukler) {
  // A data directory that is a plain file: nothing can be created under it, even as root.
  std::ofstream(veri_ / "dosya") << "x";
  SurecIstek istek;
  istek.argumanlar = {"env", "-i", "OSTREVO_VERI_DIZIN=" + (veri_ / "dosya").string(), ostrevo_ikilisi(), "-v",
                      "--modeller"};
  // Standard error must still carry the command's own answer, the missing key, although neither
  // the log nor the settings file can be created at this place.
  auto r = surec_calistir(istek);
  EXPECT_EQ(r.cikis_kodu, 1);
  EXPECT_NE(r.hata_ciktisi.find("Önce " + (veri_ / "dosya/config/ayarlar.json").string() + " içine gemini_api_key yaz."),
            std::string::npos)
      << r.hata_ciktisi;
}

TEST_F(Cli, ModellerTumSayfalarla) {
  sahte::SahteHttp gemini;
  gemini.yanitla("GET", "/v1beta/models", [](const sahte::Istek& i) {
    sahte::Yanit y;
    if (i.yol.find("pageToken=s2") == std::string::npos) {
      // Page one mixes the cases. canli-1 offers both methods and must be listed as a live model
      // only; gomme, which only embeds, and yontemsiz, which names no methods, must appear in
      // neither list. nextPageToken is what makes the program ask again.
      y.govde = R"({"models": [
        {"name": "models/canli-1", "supportedGenerationMethods": ["generateContent", "bidiGenerateContent"]},
        {"name": "models/metin-0", "supportedGenerationMethods": ["generateContent"]},
        {"name": "models/gomme", "supportedGenerationMethods": ["embedContent"]},
        {"name": "models/yontemsiz"}], "nextPageToken": "s2"})";
    } else {
      std::string liste;
      // Twenty more text models, 21 together with metin-0, so that the list grows past the number
      // that is printed.
      for (int k = 1; k <= 20; ++k) {
        liste += std::string(k > 1 ? "," : "") + R"({"name": "models/metin-)" + std::to_string(k) +
                 R"(", "supportedGenerationMethods": ["generateContent"]})";
      }
      y.govde = R"({"models": [)" + liste + "]}";
    }
    return y;
  });
  auto r = calistir({"--modeller"}, {"ZEVRIN_GEMINI_API_KEY=anahtar", "ZEVRIN_GEMINI_TABAN_URL=" + gemini.taban(),
                                     "ZEVRIN_GORSEL_MODEL=metin-3"});
  ASSERT_EQ(r.cikis_kodu, 0) << r.hata_ciktisi;
  std::string beklenen = "\n  CANLI SES modelleri  (ayarlarda \"model\"):\n      canli-1\n"
                         "\n  Görsel/metin modelleri  (ayarlarda \"gorsel_model\"):\n";
  // Fifteen of the 21 text models are expected, metin-0 to metin-14, in the order the server gave
  // them; the last six are left out. The star falls on metin-3, the model named by
  // ZEVRIN_GORSEL_MODEL.
  for (int k = 0; k < 15; ++k) {
    beklenen += std::string(k == 3 ? "    * " : "      ") + "metin-" + std::to_string(k) + "\n";
  }
  beklenen += "\n  (* = şu an kullanılan)\n\n";
  EXPECT_EQ(r.cikti, beklenen);
  auto istekler = gemini.istekler();
  // One request per page: the second follows the token of the first, and the lack of a token in
  // the second answer ends the loop. An ASSERT guards the indexing below.
  ASSERT_EQ(istekler.size(), 2u);
  EXPECT_EQ(istekler[0].basliklar["x-goog-api-key"], "anahtar");
  // The key travels in a header and not in the address, since addresses tend to end up in logs and
  // error messages.
  EXPECT_EQ(istekler[0].yol.find("key="), std::string::npos);
}

TEST_F(Cli, ModellerReddedilenAnahtar) {
  sahte::SahteHttp gemini;
  gemini.yanitla("GET", "/v1beta/models",
                 sahte::yanit(400, R"({"error": {"code": 400, "message": "API key not valid.", "status": "INVALID_ARGUMENT"}})"));
  auto r = calistir({"--modeller"}, {"ZEVRIN_GEMINI_API_KEY=kotu", "ZEVRIN_GEMINI_TABAN_URL=" + gemini.taban()});
  EXPECT_EQ(r.cikis_kodu, 1);
  // The server's own explanation is passed on to the user, but the rejected key must not be shown
  // along with it.
  EXPECT_NE(r.hata_ciktisi.find("API key not valid."), std::string::npos);
  EXPECT_EQ(r.hata_ciktisi.find("kotu"), std::string::npos);
}

TEST_F(Cli, AcilistaBaslatmaOtomatikBaslatmaGirdisiyle) {
  // HOME lies inside the temporary directory, so the autostart entry of whoever runs the tests is
  // neither written nor removed.
  const std::string ev = "HOME=" + (veri_ / "ev").string();
  const fs::path girdi = veri_ / "ev/.config/autostart/ostrevo.desktop";
  auto ekle = calistir({"--acilista-baslat"}, {ev});
  ASSERT_EQ(ekle.cikis_kodu, 0) << ekle.hata_ciktisi;
  EXPECT_EQ(ekle.cikti, "  Açılışta otomatik başlatma açık (eklendi).\n");
  // The entry must hold the program's full path with links resolved, in quotes so that a space in
  // the path does not split the command.
  EXPECT_NE(dosya_oku(girdi)->find("Exec=\"" + fs::canonical(ostrevo_ikilisi()).string() + "\"\n"), std::string::npos);

  // Both options: removal wins; removing again is no error.
  auto kaldir = calistir({"--acilista-baslat", "--acilista-baslatma"}, {ev});
  EXPECT_EQ(kaldir.cikis_kodu, 0);
  EXPECT_EQ(kaldir.cikti, "  Açılışta başlatma kapatıldı (kaldırıldı).\n");
  EXPECT_FALSE(fs::exists(girdi));
  // The entry is already gone by now, so this run takes the other branch: still status 0, but with
  // the words for "was not there".
  auto yine = calistir({"--acilista-baslatma"}, {ev});
  EXPECT_EQ(yine.cikis_kodu, 0);
  EXPECT_EQ(yine.cikti, "  Açılışta başlatma kapatıldı (zaten yoktu).\n");
}

// The microphone is an ALSA file device: there when its input file is. The report is the answer
// either way (status 0), and what the audio libraries print while they probe stays out of sight.
TEST_F(Cli, IzinlerMikrofonuSessizceDenetlerVeHepBasarili) {
  // Builds a default device out of ALSA plugins, with no sound card needed. Capture goes through
  // the file plugin, which reads mic.raw and cannot be opened while that file is missing; playback
  // goes to the null device. ALSA_CONFIG_PATH makes the library read this instead of the system's
  // configuration.
  std::ofstream(veri_ / "asound.conf") << "pcm.!default { type asym capture.pcm { type file slave.pcm { type null } "
                                       << "infile \"" << (veri_ / "mic.raw").string() << "\" file \"/dev/null\" } "
                                       << "playback.pcm { type null } }\n";
  const std::vector<std::string> ortam = {"ALSA_CONFIG_PATH=" + (veri_ / "asound.conf").string(),
                                          "HOME=" + veri_.string()};
  auto yok = calistir({"--izinler"}, ortam);
  EXPECT_EQ(yok.cikis_kodu, 0);
  EXPECT_NE(yok.cikti.find("  ✗ Mikrofon         yok          "), std::string::npos) << yok.cikti;
  EXPECT_EQ(yok.hata_ciktisi, "");

  // Creating the file is the one change between the two runs, so it alone turns the microphone
  // from missing to ready. Its content is silence: the report is about the device, not about sound
  // being heard.
  std::ofstream(veri_ / "mic.raw", std::ios::binary) << std::string(64000, '\0');
  auto var = calistir({"--izinler"}, ortam);
  EXPECT_EQ(var.cikis_kodu, 0) << var.cikti;
  EXPECT_EQ(var.cikti.rfind("\n  Ostrevo — izin durumu\n", 0), 0u);
  EXPECT_NE(var.cikti.find("  ✓ Mikrofon         hazır        "), std::string::npos);
  EXPECT_NE(var.cikti.find("  • Konuşma Tanıma   ayarlanmadı  "), std::string::npos);
  // Beside the program in the build tree.
  EXPECT_NE(var.cikti.find("  ✓ Masaüstü modülü  hazır        "), std::string::npos);
  EXPECT_EQ(var.hata_ciktisi, "");
}

// The desktop toolkit belongs to the desktop module, which only desktop mode loads. What a run
// mapped is in the dynamic loader's own trace (LD_DEBUG=libs on standard error): one "calling init"
// line for every object. An empty list with no trace at all would prove nothing, so that fails too.
std::vector<std::string> masaustu_kitapliklari(const std::string& hata_ciktisi) {
  std::vector<std::string> bulunan;
  std::istringstream satirlar(hata_ciktisi);
  bool iz_var = false;
  for (std::string satir; std::getline(satirlar, satir);) {
    // The program's own messages share this stream, so other lines are passed over. The loader
    // also writes this line for libraries opened while the program runs, so a module loaded late
    // is seen as well as one linked in.
    if (satir.find("calling init: ") == std::string::npos) continue;
    iz_var = true;
    for (const char* ad : {"libgtk-3", "libgdk-3", "libX11.so", "libayatana", "libnotify", "libostrevo-masaustu"}) {
      if (satir.find(ad) != std::string::npos) bulunan.push_back(ad);
    }
  }
  if (!iz_var) bulunan.push_back("(yükleyici izi yok)");
  return bulunan;
}

TEST_F(Cli, SeceneklerVeSunucuMasaustuKitapliklariniYuklemez) {
  // The phone server stops at once on a port that is taken, after the start has loaded the tools.
  sahte::DinleyenSoket tutulan;
  ASSERT_TRUE(tutulan);
  // A desktop session is there, and no service answers.
  const std::vector<std::string> ortam = {"LD_DEBUG=libs", "DISPLAY=:7391", "HOME=" + veri_.string(),
                                          "ZEVRIN_GEMINI_API_KEY=k", "ZEVRIN_GEMINI_TABAN_URL=http://127.0.0.1:9",
                                          "ZEVRIN_WEB_PORT=" + std::to_string(tutulan.port())};
  for (const char* secenek : {"--help", "--token", "--izinler", "--modeller", "--acilista-baslat", "--acilista-baslatma",
                              "--sunucu"}) {
    auto r = calistir({secenek}, ortam);
    // Status 1 is accepted because nothing answers --modeller and the port of --sunucu is taken.
    // Status 2 would mean that an option was refused, and the library check would then prove
    // nothing about it.
    EXPECT_TRUE(r.cikis_kodu == 0 || r.cikis_kodu == 1) << secenek << ": " << r.cikis_kodu;
    EXPECT_EQ(masaustu_kitapliklari(r.hata_ciktisi), std::vector<std::string>{}) << secenek;
    if (secenek == std::string("--sunucu")) {
      // Shows that the server run got as far as opening its port. A run that stopped earlier would
      // also have an empty library list, but for the wrong reason.
      EXPECT_NE(r.hata_ciktisi.find("Telefon sunucusu başlatılamadı"), std::string::npos) << r.hata_ciktisi;
    }
  }
}

// The program alone, as on a machine with only the server's package: desktop mode says what is
// missing and what still runs, and ends with status 1.
TEST_F(Cli, MasaustuModuluYokkenNeyinEksikOldugunuSoyler) {
  // The program gets a folder of its own because it looks for the desktop module beside itself,
  // and in the build tree it would find it.
  const fs::path program = veri_ / "bin" / "ostrevo";
  fs::create_directories(program.parent_path());
  std::error_code hk;
  // A hard link costs no copying but cannot cross file systems, and the temporary directory may be
  // on another one than the build; then the file is copied.
  fs::create_hard_link(ostrevo_ikilisi(), program, hk);
  if (hk) fs::copy_file(ostrevo_ikilisi(), program);
  SurecIstek istek;
  istek.argumanlar = {"env", "-i", "PATH=/usr/bin:/bin", "OSTREVO_VERI_DIZIN=" + veri_.string(),
                      "ZEVRIN_GEMINI_API_KEY=k", "DISPLAY=:7391", "LD_DEBUG=libs", program.string()};
  istek.sure = std::chrono::seconds(20);
  auto r = surec_calistir(istek);
  EXPECT_EQ(r.cikis_kodu, 1);
  EXPECT_TRUE(r.cikti.empty()) << r.cikti;
  // The folder of the program must come first among the places named. The comma at the end asks
  // for at least one more after it.
  EXPECT_NE(r.hata_ciktisi.find("Masaüstü modülü (libostrevo-masaustu.so) bulunamadı; bakılan yerler: " +
                                (program.parent_path() / "libostrevo-masaustu.so").string() + ", "),
            std::string::npos)
      << r.hata_ciktisi;
  EXPECT_NE(r.hata_ciktisi.find("Masaüstü kipi için Ostrevo'nun masaüstü bileşenini kur.\n"
                                "Yalnızca telefon sunucusu için --sunucu, terminalde konuşmak için --konsol ile "
                                "çalıştır.\n"),
            std::string::npos)
      << r.hata_ciktisi;
  EXPECT_EQ(masaustu_kitapliklari(r.hata_ciktisi), std::vector<std::string>{});
}

}  // namespace
}  // namespace ostrevo
