// The settings table that the README and the manual page are made from (belge/ayarlar.tsv) and the
// example settings file, against the loader itself.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/config/ayar_degerleri.h"
#include "app/ortak/dosya.h"
#include "tests/fakes/yollar.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;

// Climbs two levels from the test data folder to the folder that yol is relative to, so moving the
// test data to another depth breaks both tests.
fs::path kaynak(const std::string& yol) { return fs::path(test::test_veri_dizini()).parent_path().parent_path() / yol; }

struct Satir {
  std::string tur;
  Json varsayilan;
};

// Keeps the rows in file order, which the key comparison below relies on. If the file can't be
// opened the list is empty, and the ASSERT_FALSE in the test catches that.
std::vector<std::pair<std::string, Satir>> tablo() {
  std::vector<std::pair<std::string, Satir>> satirlar;
  std::ifstream dosya(kaynak("belge/ayarlar.tsv"));
  for (std::string satir; std::getline(dosya, satir);) {
    if (satir.empty() || satir[0] == '#') continue;
    std::vector<std::string> alanlar;
    std::istringstream okur(satir);
    // getline gives no field after a final tab, so a row with an empty fourth column counts as
    // three and is reported.
    for (std::string alan; std::getline(okur, alan, '\t');) alanlar.push_back(alan);
    if (alanlar.size() != 4) ADD_FAILURE() << "dört alan değil: " << satir;
    else satirlar.push_back({alanlar[0], {alanlar[1], Json::parse(alanlar[2])}});
  }
  return satirlar;
}

YuklemeSonucu bos_ortamla_yukle(const Yollar& yollar) {
  return ayarlari_yukle(yollar, [](const std::string&) { return std::optional<std::string>(); });
}

TEST(AyarTablosu, HerAnahtarTurVeVarsayilanYukleyiciyleAyni) {
  const auto satirlar = tablo();
  ASSERT_FALSE(satirlar.empty());
  std::vector<std::string> adlar;
  for (const auto& [ad, s] : satirlar) adlar.push_back(ad);
  EXPECT_EQ(adlar, ayar_anahtarlari()) << "belge/ayarlar.tsv yükleyicinin anahtarlarını aynı sırayla tutmalı";

  Yollar yollar;
  // This test never creates the folder, so the load finds no settings file and yields the
  // defaults.
  yollar.veri_dizin = fs::temp_directory_path() / "ostrevo-ayar-tablosu-yok";
  const Json gercek = ayar_degerleri(bos_ortamla_yukle(yollar).ayarlar);
  const std::map<std::string, Json::value_t> turler = {
      {"metin", Json::value_t::string},   {"tamsayı", Json::value_t::number_integer},
      {"sayı", Json::value_t::number_float}, {"doğru/yanlış", Json::value_t::boolean},
      {"liste", Json::value_t::array}};
  for (const auto& [ad, s] : satirlar) {
    ASSERT_TRUE(gercek.contains(ad)) << ad;
    // JSON numbers compare by value, so 15 in the table equals a default of 15.0. The type check
    // below is what tells "tamsayı" from "sayı".
    EXPECT_EQ(s.varsayilan, gercek[ad]) << ad << ": tablodaki varsayılan yükleyicininkinden farklı";
    ASSERT_TRUE(turler.count(s.tur)) << ad << ": bilinmeyen tür " << s.tur;
    EXPECT_EQ(turler.at(s.tur), gercek[ad].type()) << ad << ": tür " << s.tur << " değil";
  }
}

TEST(AyarTablosu, OrnekDosyaHatasizVeTaninmayanAnahtarsizYuklenir) {
  Yollar yollar;
  yollar.veri_dizin = fs::temp_directory_path() / ("ostrevo-ornek-ayar-" + std::to_string(::getpid()));
  fs::create_directories(yollar.config_dir());
  fs::copy_file(kaynak("belge/ayarlar.ornek.json"), yollar.config_path(), fs::copy_options::overwrite_existing);
  const auto sonuc = bos_ortamla_yukle(yollar);
  // The result is already in memory, so the folder can go before the checks.
  fs::remove_all(yollar.veri_dizin);
  EXPECT_EQ(sonuc.taninmayan, std::vector<std::string>{});
  EXPECT_FALSE(sonuc.ayarlar.gemini_api_key.empty());
}

}  // namespace
}  // namespace ostrevo
