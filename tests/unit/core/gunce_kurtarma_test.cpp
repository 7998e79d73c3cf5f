// Start-up recovery of journals left by a process that died: each conversation reaches the
// archive exactly once, whatever step the crash cut, and nothing unreadable is thrown away.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <boost/asio/io_context.hpp>
#include <fstream>
#include <random>
#include <sstream>

#include "app/core/gunce_kurtarma.h"
#include "app/hafiza/gunce.h"
#include "app/hafiza/gunce_yazici.h"
#include "app/hafiza/hafiza.h"
#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/zaman.h"
#include "tests/unit/core/dongu.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;
namespace g = hafiza::gunce;

std::string satir(const Json& j) { return json::sikisik(j) + "\n"; }

class Kurtarma : public ::testing::Test {
 protected:
  Kurtarma()
      : dizin(fs::temp_directory_path() / ("ostrevo_kurtarma_" + std::to_string(std::random_device{}()))),
        basladi(zaman::yerel_iso_coz("2026-03-05T14:07:00")) {
    fs::create_directories(gunce);
    hafiza::ModelAyari model;
    model.taban_url = "http://127.0.0.1:9";
    h = std::make_shared<hafiza::Hafiza>(hafiza::HafizaAyarlari{dizin, model, 12});
    gunluk_hedefleri({std::make_shared<spdlog::sinks::ostream_sink_mt>(kayitlar)}, spdlog::level::info);
  }
  ~Kurtarma() override {
    gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info);
    std::error_code hk;
    fs::remove_all(dizin, hk);
  }

  // A journal as a session that died wrote it.
  void yaz(const std::string& id, const std::string& govde) {
    std::ofstream(gunce / (id + ".jsonl"), std::ios::binary)
        << satir(g::baslik(id, "uzak", basladi, "Zevrin")) << govde;
  }
  KurtarmaSonucu kurtar() { return test::bitir(io, yarim_kalanlari_kaydet(h, gunce)); }
  // The archive's records, in order.
  std::vector<Json> arsiv() const {
    std::vector<Json> v;
    auto icerik = dosya_oku(dizin / "konusmalar" / (zaman::yerel_tarih(basladi) + ".jsonl"));
    if (!icerik) return v;
    std::istringstream s(*icerik);
    for (std::string l; std::getline(s, l);) v.push_back(*json::coz(l));
    return v;
  }

  fs::path dizin;
  fs::path gunce = dizin / "gunce";
  double basladi;
  std::shared_ptr<hafiza::Hafiza> h;
  std::ostringstream kayitlar;
  asio::io_context io;
};

TEST_F(Kurtarma, YarimKalanlarBirKezKaydedilirGunceSilinir) {
  yaz("a1", satir(g::soz("Sen", "Kızımın adı Elif,", basladi + 1)) + satir(g::soz("Sen", "yarın doğum günü.", basladi + 2)) +
                satir(g::soz("Zevrin", "Not ettim.", basladi + 4)));
  // Cut off by a power loss in its last line.
  yaz("b2", satir(g::soz("Sen", "Hava nasıl?", basladi + 1)) + R"({"tur": "soz", "kim": "Zev)");
  const auto sonuc = kurtar();
  EXPECT_EQ(sonuc.kaydedilen, 2);
  const auto kayitlar_ = arsiv();
  ASSERT_EQ(kayitlar_.size(), 2u);
  EXPECT_EQ(kayitlar_[0]["oturum_id"], "a1");
  EXPECT_EQ(kayitlar_[0]["kaynak"], "uzak");
  EXPECT_EQ(kayitlar_[0]["dokum"], Json::array({"Sen: Kızımın adı Elif, yarın doğum günü.", "Zevrin: Not ettim."}));
  EXPECT_EQ(kayitlar_[0]["sure_sn"], 4);
  EXPECT_EQ(kayitlar_[0]["yarida_kesildi"], true);
  EXPECT_EQ(kayitlar_[1]["dokum"], Json::array({"Sen: Hava nasıl?"}));
  EXPECT_TRUE(fs::is_empty(gunce));
  // Nothing left: a second start writes nothing again.
  EXPECT_EQ(kurtar().kaydedilen, 0);
  EXPECT_EQ(arsiv().size(), 2u);
}

// The process died after the archive record was appended: before its mark reached the journal
// (the archive itself tells), or after (the mark tells). Either way it is not written twice; a
// session that had reached its closing steps is not marked as cut short.
TEST_F(Kurtarma, ArsivdeOlanYenidenYazilmaz) {
  h->konusma_yaz("c3", "uzak", {"Sen: bir"}, basladi, basladi + 3);
  yaz("c3", satir(g::soz("Sen", "bir", basladi + 1)));
  yaz("d4", satir(g::soz("Sen", "iki", basladi + 1)) + satir(g::bitti(basladi + 9)) + satir(g::adim("arsiv", basladi + 9)));
  yaz("e5", satir(g::soz("Sen", "üç", basladi + 1)) + satir(g::bitti(basladi + 6)));
  EXPECT_EQ(kurtar().kaydedilen, 3);
  const auto v = arsiv();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]["oturum_id"], "c3");
  EXPECT_EQ(v[1]["oturum_id"], "e5");
  EXPECT_EQ(v[1]["sure_sn"], 6);
  EXPECT_FALSE(v[1].contains("yarida_kesildi"));
  EXPECT_TRUE(fs::is_empty(gunce));
}

TEST_F(Kurtarma, OkunamayanKenaraKonurCanliOlanaDokunulmaz) {
  std::ofstream(gunce / "bozuk.jsonl") << "çöp, JSON değil\n";
  auto canli = hafiza::GunceYazici::ac(gunce, g::baslik("f6", "yerel", basladi, "Ada"));
  canli->ekle(g::soz("Sen", "hâlâ konuşuyorum", basladi + 1));
  canli->bosalt();
  const auto sonuc = kurtar();
  EXPECT_EQ(sonuc.kenara, 1);
  EXPECT_EQ(sonuc.canli, 1);
  EXPECT_EQ(sonuc.kaydedilen, 0);
  EXPECT_TRUE(fs::exists(gunce / "bozuk.jsonl.bozuk"));
  EXPECT_TRUE(fs::exists(canli->yol()));
  EXPECT_TRUE(arsiv().empty());
  EXPECT_NE(kayitlar.str().find("Okunamayan konuşma günlüğü kenara kondu: bozuk.jsonl.bozuk"), std::string::npos)
      << kayitlar.str();
  // Kept aside, it is not looked at again.
  EXPECT_EQ(kurtar().kenara, 0);
}

}  // namespace
}  // namespace ostrevo
