#include <gtest/gtest.h>

#include <thread>

#include "app/core/registry.h"
#include "tests/unit/core/dongu.h"

namespace ostrevo {
namespace {

using namespace std::chrono_literals;

const char* YOK = "Onay bekleyen bir işlem yok.";
const char* ESLESMEDI = "Onay kodu eşleşmedi.";
const char* SURE_DOLDU = "Onay süresi doldu; işlemi baştan iste.";
const char* SESLI_ONAY_YOK =
    "Kullanıcıdan sesli onay alınmadı. Önce ne yapacağını söyleyip onay iste, kullanıcı yanıtladıktan sonra tekrar "
    "dene.";
const char* REDDETTI = "Kullanıcı reddetti; işlemi yapma.";

Json hata(std::string_view mesaj) { return Json{{"durum", "hata"}, {"mesaj", mesaj}}; }

class OnayTest : public ::testing::Test {
 protected:
  OnayTest() : uzak(std::make_shared<Oturum>(KAYNAK_UZAK, saat.saat())) {
    d.saat_ayarla(saat.saat());
    AracTanimi t;
    t.ad = "not_al";
    t.aciklama = "Not alır.";
    t.parametreler = nesne_semasi(Json{{"metin", parametre("STRING", "Not")}}, {"metin"});
    t.yetki = std::string(YAZ);
    t.fonk = SenkronArac([this](const AracIstegi& i) {
      std::lock_guard k(kilit);
      calisanlar.push_back(i.metin("metin"));
      return sonuc_ok("Not alındı.");
    });
    d.kaydet(std::move(t));
  }

  Json cagir(const std::string& ad, Json argumanlar) {
    return test::bitir(io, d.calistir(ad, std::move(argumanlar), uzak));
  }
  std::string beklet(const std::string& metin) {
    Json s = cagir("not_al", Json{{"metin", metin}});
    EXPECT_EQ(s["durum"], "onay_bekliyor");
    return s.value("onay_kodu", "");
  }
  Json onayla(const std::string& kod) { return cagir("onayla", Json{{"onay_kodu", kod}}); }
  void soyler(const std::string& soz) {
    saat.ilerle(1);
    uzak->kullanici_konustu(soz);
    saat.ilerle(1);
  }
  std::vector<std::string> calisan() {
    std::lock_guard k(kilit);
    return calisanlar;
  }

  test::SahteSaat saat;
  asio::io_context io;
  AracDefteri d;
  std::shared_ptr<Oturum> uzak;
  std::mutex kilit;
  std::vector<std::string> calisanlar;
};

TEST_F(OnayTest, UcaUcOnay_SaklananArgumanlarlaBirKezCalisir) {
  std::string kod = beklet("süt al");
  EXPECT_TRUE(calisan().empty());

  saat.ilerle(1);
  EXPECT_EQ(onayla(kod), hata(SESLI_ONAY_YOK));
  EXPECT_TRUE(uzak->bekleyen());

  // The model cannot slip other arguments in through the approval.
  EXPECT_EQ(cagir("onayla", Json{{"onay_kodu", kod}, {"metin", "başka"}})["durum"], "hata");
  EXPECT_TRUE(uzak->bekleyen());

  soyler("Evet, ekle.");
  EXPECT_EQ(onayla(kod), (Json{{"durum", "ok"}, {"mesaj", "Not alındı."}}));
  EXPECT_EQ(calisan(), std::vector<std::string>{"süt al"});

  EXPECT_EQ(onayla(kod), hata(YOK));
  EXPECT_EQ(calisan().size(), 1u);
}

TEST_F(OnayTest, EvetIslemdenOnceSoylendiyse_Sayilmaz) {
  soyler("evet");
  std::string kod = beklet("a");
  EXPECT_EQ(onayla(kod), hata(SESLI_ONAY_YOK));
  EXPECT_TRUE(calisan().empty());
}

TEST_F(OnayTest, YanlisYaDaBuyukHarfliKod_IslemBeklemeyeDevam) {
  std::string kod = beklet("a");
  soyler("evet");
  std::string buyuk = kod;
  for (auto& c : buyuk) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& yanlis : {std::string("00000000"), std::string(""), kod + "0", buyuk}) {
    if (yanlis == kod) continue;  // an all-digit code has no upper case
    EXPECT_EQ(onayla(yanlis), hata(ESLESMEDI)) << yanlis;
    EXPECT_TRUE(uzak->bekleyen());
  }
  // A code sent as a number is taken as its text.
  EXPECT_EQ(cagir("onayla", Json{{"onay_kodu", 12}}), hata(ESLESMEDI));
  EXPECT_EQ(onayla(kod)["durum"], "ok");
}

TEST_F(OnayTest, IkinciCagriIlkininYerineGecer) {
  std::string ilk = beklet("ilk");
  std::string ikinci = beklet("ikinci");
  soyler("tamam");
  if (ilk != ikinci) EXPECT_EQ(onayla(ilk), hata(ESLESMEDI));
  EXPECT_EQ(onayla(ikinci)["durum"], "ok");
  EXPECT_EQ(calisan(), std::vector<std::string>{"ikinci"});
}

TEST_F(OnayTest, OmurSiniri) {
  std::string kod = beklet("a");
  saat.ilerle(5);
  uzak->kullanici_konustu("evet");
  saat.ilerle(115);  // exactly 120 s: still in time
  EXPECT_TRUE(d.onay_dogrula(kod, uzak).gecerli);
  saat.ilerle(1);
  EXPECT_EQ(onayla(kod), hata(SURE_DOLDU));
  EXPECT_FALSE(uzak->bekleyen());
  EXPECT_EQ(onayla(kod), hata(YOK));
  EXPECT_TRUE(calisan().empty());
}

TEST_F(OnayTest, KullanicininSozleri) {
  const std::string net_degil = "NET_DEGIL";
  struct Durum {
    std::string soz;
    std::string sebep;  // empty: valid
    bool hala_bekler;
  };
  std::vector<Durum> durumlar = {
      {"evet", "", true},
      {"EVET!", "", true},
      {"TAMAMDIR", "", true},
      {"hı hı", "", true},
      {"peki, onaylıyorum", "", true},
      {"evet, yok, hayır", REDDETTI, false},
      {"tamam ama dur", REDDETTI, false},
      {"Hayir", REDDETTI, false},
      {"HAYIR", REDDETTI, false},
      {"bilmiyorum", net_degil, true},
      {"evettt", net_degil, true},
      {"yapsana", net_degil, true},
      {"durdur", net_degil, true},
      {"okay", net_degil, true},
      {"vazgec", net_degil, true},
  };
  for (const auto& c : durumlar) {
    SCOPED_TRACE(c.soz);
    uzak->bekleyen_ayarla(BekleyenIslem{"abcd1234", "not_al", Json{{"metin", "x"}}, "not_al(metin=x)", saat.simdi()});
    soyler(c.soz);
    OnayDenetimi sonuc = d.onay_dogrula("abcd1234", uzak);
    EXPECT_EQ(sonuc.gecerli, c.sebep.empty());
    if (c.sebep == net_degil) {
      EXPECT_EQ(sonuc.sebep, "Kullanıcının son sözü ('" + c.soz + "') net bir onay değil. Açık bir 'evet' al.");
    } else {
      EXPECT_EQ(sonuc.sebep, c.sebep);
    }
    EXPECT_EQ(uzak->bekleyen().has_value(), c.hala_bekler);
    EXPECT_FALSE(d.onay_dogrula("ABCD1234", uzak).gecerli);
  }
  EXPECT_TRUE(calisan().empty());
}

TEST_F(OnayTest, Reddedilen_SonrakiOnaylaBekleyenBulamaz) {
  std::string kod = beklet("a");
  soyler("evet, yok, hayır");
  EXPECT_EQ(onayla(kod), hata(REDDETTI));
  EXPECT_EQ(onayla(kod), hata(YOK));
}

TEST_F(OnayTest, IptalEt) {
  EXPECT_EQ(cagir("iptal_et", Json::object()), (Json{{"durum", "ok"}, {"mesaj", "Zaten bekleyen işlem yok."}}));
  std::string kod = beklet("süt al");
  EXPECT_EQ(cagir("iptal_et", Json::object()),
            (Json{{"durum", "ok"}, {"mesaj", "İptal edildi: not_al(metin=süt al)"}}));
  soyler("evet");
  EXPECT_EQ(onayla(kod), hata(YOK));
  EXPECT_EQ(test::bitir(io, d.calistir("iptal_et", Json::object(), nullptr))["mesaj"], "Zaten bekleyen işlem yok.");
}

TEST_F(OnayTest, OturumsuzYaDaAracKalmamissa) {
  EXPECT_EQ(test::bitir(io, d.calistir("onayla", Json{{"onay_kodu", "abcd1234"}}, nullptr)), hata(YOK));
  EXPECT_EQ(test::bitir(io, d.bekleyeni_yurut(nullptr)), hata(YOK));
  uzak->bekleyen_ayarla(BekleyenIslem{"abcd1234", "silinmis_arac", Json::object(), "x", saat.simdi()});
  soyler("evet");
  EXPECT_EQ(onayla("abcd1234"), hata("İşlem artık geçerli değil."));
  EXPECT_FALSE(uzak->bekleyen());
}

TEST_F(OnayTest, OnaylananAracSinirdaKesilir) {
  d.zaman_asimi_ayarla(100ms);
  auto birak = std::make_shared<std::atomic<bool>>(false);
  AracTanimi t;
  t.ad = "yavas_yaz";
  t.parametreler = nesne_semasi();
  t.yetki = std::string(YAZ);
  t.fonk = SenkronArac([birak](const AracIstegi&) {
    for (int i = 0; i < 500 && !birak->load(); ++i) std::this_thread::sleep_for(1ms);
    return Json("geç");
  });
  d.kaydet(std::move(t));
  Json s = cagir("yavas_yaz", Json::object());
  soyler("evet");
  auto basla = std::chrono::steady_clock::now();
  EXPECT_EQ(onayla(s["onay_kodu"].get<std::string>()), hata("İşlem zaman aşımına uğradı."));
  EXPECT_LT(std::chrono::steady_clock::now() - basla, 400ms);
  EXPECT_FALSE(uzak->bekleyen());
  birak->store(true);
}

}  // namespace
}  // namespace ostrevo
