#include "app/uygulama/uygulama.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include <csignal>
#include <future>

#include "app/masaustu/uyandirma.h"
#include "app/platform/pano.h"
#include "tests/fakes/bekletici.h"
#include "tests/unit/uygulama/sahte_masaustu.h"


namespace ostrevo::uygulama::test {
namespace {

class SahtePano : public platform::Pano {
 public:
  bool basarili = true;
  std::vector<std::string> yazilan;
  std::optional<std::string> oku(std::chrono::milliseconds) override { return ""; }
  bool yaz(const std::string& metin, std::chrono::milliseconds) override {
    yazilan.push_back(metin);
    return basarili;
  }
};

// The menu's hotkey labels of the default and of the test's own hotkey, and the advice after a
// microphone that did not open, in this system's words.
#if defined(__APPLE__)
const std::string ALT_CMD_J = "⌥⌘J", CTRL_SHIFT_K = "⌃⇧K";
const std::string MIKROFON_IPUCU = "Sistem Ayarları > Gizlilik > Mikrofon iznini kontrol et.";
#else
const std::string ALT_CMD_J = "Alt+Super+J", CTRL_SHIFT_K = "Ctrl+Shift+K";
const std::string MIKROFON_IPUCU =
    "Ses ayarlarında bir giriş aygıtı seçili mi, PipeWire ya da PulseAudio çalışıyor mu kontrol et.";
#endif

// One application over fakes. The test's thread is the toolkit's main thread.
class Uygulama : public ::testing::Test {
 protected:
  void SetUp() override {
    ayarlar.acilista_dinle = false;
    ayarlar.surekli_dinle = false;
  }

  AsistanUygulamasi& kur() {
    UygulamaBagimliliklari b;
    b.arayuz = arayuz;
    b.ayarlar = ayarlar;
    b.oturum_yap = oturumlar.yapici();
    b.uyandirma_yap = uyandirma.yapici();
    b.kisayol_yap = kisayol.kisayol_yapici();
    b.konusma_yetkisi = [this] { return yetki; };
    b.izinler = izinler;
    b.pano = pano;
    b.token = [] { return std::string("tok-123"); };
    b.telefon_baglantisi = telefon_baglantisi;
    b.sunucu = sunucu;
    b.url_ac = [this](const std::string& url) {
      acilan_url = url;
      return true;
    };
    b.config_dir = "/tmp/Application Support/Ostrevo/config";
    b.paket_yolu = "/Applications/Ostrevo.app";
    b.saat = oturumlar.saat();
    b.bekle = [this](std::chrono::seconds s) -> asio::awaitable<void> {
      {
        std::lock_guard k(bekleme_kilidi);
        beklemeler.push_back(static_cast<int>(s.count()));
      }
      asio::steady_timer t(co_await asio::this_coro::executor, uzun_bekleme ? 60s : 1ms);
      co_await t.async_wait(asio::use_awaitable);
    };
    b.kapanis_payi = 2s;
    b.cikis_sinyalleri = cikis_sinyalleri;
    uygulama = std::make_unique<AsistanUygulamasi>(std::move(b));
    return *uygulama;
  }

  std::vector<int> bekleme_listesi() {
    std::lock_guard k(bekleme_kilidi);
    return beklemeler;
  }
  bool bildirim_var(const std::string& alt) {
    for (const auto& b : arayuz->bildirimler()) {
      if (b.alt == alt) return true;
    }
    return false;
  }
  // Waits until the application is idle again: no session task, the transitions on the main
  // thread done.
  bool dinlemiyor() {
    return arayuz->bekle_ki([&] { return !uygulama->oturum_isi_var() && arayuz->baslik(DINLEME).find("başlat") != std::string::npos; });
  }

  Ayarlar ayarlar;
  std::shared_ptr<SahteArayuz> arayuz = std::make_shared<SahteArayuz>();
  SahteOturumlar oturumlar;
  SahteDinleyiciler uyandirma;
  SahteDinleyiciler kisayol;
  std::shared_ptr<SahteIzinler> izinler = std::make_shared<SahteIzinler>();
  std::shared_ptr<SahtePano> pano = std::make_shared<SahtePano>();
  int yetki = masaustu::YETKI_VERILDI;
  std::function<std::string(const std::string&)> telefon_baglantisi;
  std::function<asio::awaitable<void>()> sunucu;
  std::string acilan_url;
  std::mutex bekleme_kilidi;
  std::vector<int> beklemeler;
  bool uzun_bekleme = false;
  std::vector<int> cikis_sinyalleri;
  std::unique_ptr<AsistanUygulamasi> uygulama;
};

TEST(KisayolEtiketi, AyardanMenuMetni) {
  const std::vector<std::pair<std::string, std::string>> durumlar = {
#if defined(__APPLE__)
      {"<alt>+<cmd>+j", "⌥⌘J"},
      {"<ctrl>+<shift>+k", "⌃⇧K"},
      {" <cmd> + space ", "⌘SPACE"},
      {"<alt>+<f5>", "⌥<F5>"},
      {"<cmd>+ı", "⌘I"},
#else
      {"<alt>+<cmd>+j", "Alt+Super+J"},
      {"<ctrl>+<shift>+k", "Ctrl+Shift+K"},
      {" <cmd> + <space> ", "Super+Space"},
      {"<alt>+<f5>", "Alt+F5"},
      {"<ctrl>+<page_up>", "Ctrl+Page Up"},
      {"<cmd>+ı", "Super+I"},
#endif
  };
  for (const auto& [ayar, beklenen] : durumlar) EXPECT_EQ(kisayol_etiketi(ayar), beklenen) << ayar;
}

TEST_F(Uygulama, MenuVeAcilis) {
  ayarlar.mikrofon_kisayolu = "<ctrl>+<shift>+k";
  kur();
  ASSERT_EQ(arayuz->oge_sayisi(), 10u);
  const std::vector<std::string> basliklar = {"Dinlemeyi başlat  (" + CTRL_SHIFT_K + ")", "Mikrofonu sustur", "", "Telefon bağlantısı…",
                                              "Dökümü göster", "", "İzinleri denetle", "Açılışta başlat", "Ayarları aç", "Çıkış"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(arayuz->baslik(i), basliklar[static_cast<std::size_t>(i)]) << i;
  EXPECT_TRUE(arayuz->oge(AYIRICI_1).ayirici);
  EXPECT_TRUE(arayuz->oge(ACILISTA).isaretlenebilir);
  EXPECT_EQ(arayuz->oge(SUSTURMA).tus, "m");
  EXPECT_EQ(arayuz->oge(CIKIS).tus, "q");
  // Neither start setting: idle, and no wake-word listener until listening has once ended.
  EXPECT_EQ(arayuz->durum(), SIMGE_BOSTA);
  EXPECT_TRUE(uyandirma.yapilan.empty());
  EXPECT_EQ(oturumlar.sayi(), 0u);
  // The start-up prompts ran on their own thread; the hotkey was started with its callback.
  EXPECT_TRUE(arayuz->bekle_ki([&] { return izinler->iste_sayisi == 1; }));
  ASSERT_EQ(kisayol.yapilan.size(), 1u);
  EXPECT_TRUE(kisayol.son()->calisiyor);
}

TEST_F(Uygulama, AcilistaDinlerVeKisayolMenuIleAyniDegistirir) {
  ayarlar.acilista_dinle = true;
  kur();
  EXPECT_EQ(arayuz->durum(), SIMGE_DINLIYOR);
  EXPECT_EQ(arayuz->baslik(DINLEME), "Dinlemeyi durdur  (" + ALT_CMD_J + ")");
  ASSERT_TRUE(arayuz->bekle_ki([&] { return oturumlar.calisan() == 1; }));

  // The hotkey comes from its own thread and toggles on the main thread.
  std::thread([&] { kisayol.son()->tetikle(); }).join();
  EXPECT_EQ(arayuz->durum(), SIMGE_DINLIYOR);  // nothing changed before the main thread ran it
  ASSERT_TRUE(dinlemiyor());
  EXPECT_TRUE(arayuz->bekle_ki([&] { return oturumlar.kayit(0)->iptal_edildi.load(); }));
  // Stopped by the user: "◦" although the wake word now waits.
  EXPECT_EQ(arayuz->durum(), SIMGE_BOSTA);
  ASSERT_EQ(uyandirma.yapilan.size(), 1u);
  EXPECT_TRUE(uyandirma.son()->calisiyor);
}

TEST_F(Uygulama, AltiBasarisizOturumBeklemelerVeVazgecme) {
  for (int i = 0; i < 6; ++i) oturumlar.ekle({.sebep = "hata", .sure = 3s});
  kur();
  uygulama->dinleme_degistir();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return bildirim_var("Bağlantı kurulamadı"); }));
  EXPECT_EQ(bekleme_listesi(), (std::vector<int>{2, 4, 8, 16, 30}));
  EXPECT_EQ(oturumlar.sayi(), 6u);
  EXPECT_EQ(uygulama->yeniden_deneme(), 0);
  ASSERT_TRUE(dinlemiyor());
  // "●" throughout the waits, then the wake word's "◌".
  auto durumlar = arayuz->durumlar();
  EXPECT_EQ(durumlar.back(), SIMGE_UYKUDA);
  EXPECT_EQ(std::count(durumlar.begin(), durumlar.end(), SIMGE_BOSTA), 1);  // only the initial one
  for (const auto& b : arayuz->bildirimler()) {
    if (b.alt == "Bağlantı kurulamadı") {
      EXPECT_EQ(b.baslik, "Ostrevo");
      EXPECT_EQ(b.metin, "Adımı söyleyerek, " + ALT_CMD_J + " ile ya da menüden yeniden deneyebilirsin.");
    }
  }
  EXPECT_EQ(arayuz->bildirimler().size(), 1u);  // no notification for the reconnections themselves
}

TEST_F(Uygulama, OtuzSaniyedenUzunOturumSayaciSifirlar) {
  oturumlar.ekle({.sebep = "hata", .sure = 5s});
  oturumlar.ekle({.sebep = "hata", .sure = 5s});
  oturumlar.ekle({.sebep = "hata", .sure = 31s});
  oturumlar.ekle({.sebep = "istekle", .sure = 1s});
  kur();
  uygulama->dinleme_degistir();
  ASSERT_TRUE(dinlemiyor());
  EXPECT_EQ(bekleme_listesi(), (std::vector<int>{2, 4, 2}));
  EXPECT_EQ(uygulama->yeniden_deneme(), 1);  // the count survives a session that ended normally
}

TEST_F(Uygulama, TemsilciDegisinceBeklemedenYenidenKurar) {
  oturumlar.ekle({.sebep = "hata", .sure = 1s});
  oturumlar.ekle({.sebep = "hata", .sure = 1s, .yeni_temsilci = "Ayşe"});
  kur();
  uygulama->dinleme_degistir();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return oturumlar.sayi() == 3u && oturumlar.calisan() == 1; }));
  EXPECT_EQ(bekleme_listesi(), (std::vector<int>{2}));  // the first failure waited, the change did not
  EXPECT_EQ(uygulama->yeniden_deneme(), 0);
  ASSERT_TRUE(arayuz->bekle_ki([&] { return bildirim_var("Temsilci değişti"); }));
  for (const auto& b : arayuz->bildirimler()) EXPECT_EQ(b.metin, "Ayşe devraldı.");
  EXPECT_EQ(arayuz->durum(), SIMGE_DINLIYOR);
  EXPECT_EQ(arayuz->baslik(DINLEME), "Dinlemeyi durdur  (" + ALT_CMD_J + ")");
}

TEST_F(Uygulama, BekleyenIslemOzetiyleBildirilir) {
  oturumlar.ekle({.sonsuz = true, .bekleyen_ozetler = {"komut_calistir(komut=ls)", "dosya_sil(yol=rapor.pdf)"}});
  kur();
  uygulama->dinleme_degistir();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return arayuz->bildirimler().size() == 2u; }));
  const auto b = arayuz->bildirimler();
  EXPECT_EQ(b[0].baslik, "Ostrevo");
  EXPECT_EQ(b[0].alt, "Onay bekleniyor");
  EXPECT_EQ(b[0].metin, "komut_calistir(komut=ls)");
  EXPECT_EQ(b[1].metin, "dosya_sil(yol=rapor.pdf)");
  EXPECT_EQ(arayuz->durum(), SIMGE_DINLIYOR);  // informs only: listening goes on
}

// How each kind of end leaves the status title.
TEST_F(Uygulama, BitisTuruneGoreDurumBasligi) {
  struct Durum {
    const char* ad;
    bool uyandirmayla_ac;
    int yetki;
    bool menuden;
    const char* beklenen;
    bool uyandirma_calisir;
  };
  const std::vector<Durum> durumlar = {
      {"sözlü istekle, uyandırma açık", true, masaustu::YETKI_VERILDI, false, SIMGE_UYKUDA, true},
      {"sözlü istekle, uyandırma kapalı", false, masaustu::YETKI_VERILDI, false, SIMGE_BOSTA, false},
      {"sözlü istekle, izin yok", true, 0, false, SIMGE_BOSTA, false},
      {"menüden durdurma, uyandırma açık", true, masaustu::YETKI_VERILDI, true, SIMGE_BOSTA, true},
      {"menüden durdurma, uyandırma kapalı", false, masaustu::YETKI_VERILDI, true, SIMGE_BOSTA, false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    ayarlar.uyandirmayla_ac = d.uyandirmayla_ac;
    yetki = d.yetki;
    uyandirma.yapilan.clear();
    if (!d.menuden) oturumlar.ekle({.sebep = "istekle"});
    kur();
    uygulama->dinleme_degistir();
    if (d.menuden) {
      ASSERT_TRUE(arayuz->bekle_ki([&] { return oturumlar.calisan() == 1; }));
      uygulama->dinleme_degistir();
    }
    ASSERT_TRUE(dinlemiyor());
    EXPECT_EQ(arayuz->durum(), d.beklenen);
    EXPECT_EQ(uyandirma.calisan(), d.uyandirma_calisir ? 1 : 0);
    EXPECT_EQ(arayuz->bildirimler().size(), 0u);
    uygulama.reset();
    EXPECT_EQ(oturumlar.calisan(), 0);
  }
}

TEST_F(Uygulama, SusturmaSonrakiOturumlaraGecerUyandirmayiEtkilemez) {
  oturumlar.ekle({.sebep = "hata", .sure = 1s});
  oturumlar.ekle({.sebep = "istekle", .sure = 1s, .yeni_temsilci = "Can"});
  oturumlar.ekle({.sebep = "istekle"});
  kur();
  uygulama->susturma_degistir();
  EXPECT_EQ(arayuz->baslik(SUSTURMA), "Mikrofonu aç");
  EXPECT_EQ(arayuz->durum(), SIMGE_BOSTA);  // mute leaves the status alone
  uygulama->dinleme_degistir();
  ASSERT_TRUE(dinlemiyor());
  ASSERT_EQ(oturumlar.sayi(), 3u);
  // The same flag, set, in the first session, after a reconnection and after a persona change.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(oturumlar.kayit(i)->sessiz_basta);
    EXPECT_EQ(oturumlar.kayit(i)->sessiz, oturumlar.kayit(0)->sessiz);
  }
  EXPECT_TRUE(uyandirma.son()->calisiyor);
  EXPECT_EQ(arayuz->durum(), SIMGE_UYKUDA);
  uygulama->susturma_degistir();
  EXPECT_FALSE(oturumlar.kayit(0)->sessiz->load());
  EXPECT_EQ(arayuz->baslik(SUSTURMA), "Mikrofonu sustur");
  EXPECT_TRUE(uyandirma.son()->calisiyor);
}

TEST_F(Uygulama, ElleBaslarkenDuyulanUyandirmaIkinciOturumAcmaz) {
  oturumlar.ekle({.sebep = "istekle"});
  kur();
  uygulama->dinleme_degistir();
  ASSERT_TRUE(dinlemiyor());
  auto dinleyici = uyandirma.son();
  ASSERT_TRUE(dinleyici && dinleyici->calisiyor);

  // The word is heard on the listener's thread; before the main thread gets to it, the user
  // starts listening by hand.
  std::thread([&] { dinleyici->tetikle(); }).join();
  uygulama->dinleme_degistir();
  EXPECT_TRUE(dinleyici->durduruldu);
  ASSERT_TRUE(arayuz->bekle_ki([&] { return oturumlar.calisan() == 1; }));
  EXPECT_EQ(arayuz->durum(), SIMGE_DINLIYOR);
  // The late word has now been handled on the main thread. Had it started a task of its own, that
  // task would have taken over from this session, and the end of this one would leave listening on.
  arayuz->isle();
  oturumlar.kayit(1)->bitir = true;
  ASSERT_TRUE(dinlemiyor());
  EXPECT_EQ(oturumlar.sayi(), 2u);
  EXPECT_EQ(oturumlar.en_cok_calisan(), 1);

  // A wake word heard right after a stop by hand starts listening, once the stopped session is done.
  uygulama->dinleme_degistir();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return oturumlar.calisan() == 1 && oturumlar.sayi() == 3u; }));
  uygulama->dinleme_degistir();
  ASSERT_TRUE(dinlemiyor());
  std::thread([&] { uyandirma.son()->tetikle(); }).join();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return oturumlar.calisan() == 1 && oturumlar.sayi() == 4u; }));
  EXPECT_TRUE(oturumlar.kayit(2)->bitti);
  EXPECT_EQ(arayuz->durum(), SIMGE_DINLIYOR);
  EXPECT_EQ(arayuz->baslik(DINLEME), "Dinlemeyi durdur  (" + ALT_CMD_J + ")");
  EXPECT_EQ(oturumlar.en_cok_calisan(), 1);
}

// A stopped session closes (writes its records, lets go of the microphone) before the next one
// opens the channel, however soon the next is asked for.
TEST_F(Uygulama, YeniOturumKapananinBitmesiniBekler) {
  oturumlar.ekle({.sonsuz = true, .kapanis = 300ms});
  kur();
  uygulama->dinleme_degistir();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return oturumlar.calisan() == 1; }));
  uygulama->dinleme_degistir();
  uygulama->dinleme_degistir();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return oturumlar.sayi() == 2u && oturumlar.calisan() == 1; }));
  EXPECT_TRUE(oturumlar.kayit(0)->iptal_edildi);
  EXPECT_TRUE(oturumlar.kayit(0)->bitti);
  EXPECT_EQ(oturumlar.en_cok_calisan(), 1);
}

// Start A, stop it (it closes slowly), start B and stop it at once, start C: B's cancelled wait
// does not let C open the channel while A is still closing.
TEST_F(Uygulama, IptalEdilenBeklemeSonrakiniOncekindenOnceAcmaz) {
  oturumlar.ekle({.sonsuz = true, .kapanis = 500ms});
  oturumlar.ekle({.sonsuz = true});
  kur();
  uygulama->dinleme_degistir();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return oturumlar.calisan() == 1; }));
  uygulama->dinleme_degistir();  // A closes
  uygulama->dinleme_degistir();  // B waits for A
  uygulama->dinleme_degistir();  // B is stopped while it waits
  uygulama->dinleme_degistir();  // C
  ASSERT_TRUE(arayuz->bekle_ki([&] { return oturumlar.sayi() == 2u && oturumlar.calisan() == 1; }));
  EXPECT_TRUE(oturumlar.kayit(0)->bitti);
  EXPECT_EQ(oturumlar.en_cok_calisan(), 1);
  EXPECT_EQ(arayuz->baslik(DINLEME), "Dinlemeyi durdur  (" + ALT_CMD_J + ")");
}

// A start request during a reconnection wait: the item says "durdur", and a click stops the
// pending reconnection instead of starting a second session.
TEST_F(Uygulama, YenidenBaglanmaBeklerkenTiklamaDurdurur) {
  uzun_bekleme = true;
  oturumlar.ekle({.sebep = "hata"});
  kur();
  uygulama->dinleme_degistir();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return bekleme_listesi().size() == 1u; }));
  EXPECT_EQ(arayuz->baslik(DINLEME), "Dinlemeyi durdur  (" + ALT_CMD_J + ")");
  EXPECT_EQ(arayuz->durum(), SIMGE_DINLIYOR);
  EXPECT_TRUE(uygulama->oturum_isi_var());
  uygulama->dinleme_degistir();
  ASSERT_TRUE(dinlemiyor());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(oturumlar.sayi(), 1u);
  EXPECT_EQ(arayuz->durum(), SIMGE_BOSTA);
}

// Nothing listens after a microphone that did not open: the menu says so at once, and the notice
// says what failed, what to check and how to try again in this session.
TEST_F(Uygulama, MikrofonAcilamazsaMenuDinlemeyiBaslatDer) {
  oturumlar.ekle({.acilmaz = true});
  yetki = 0;  // no recognizer: the wake word cannot be the way back
  kur();
  uygulama->dinleme_degistir();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return bildirim_var("Mikrofon açılamadı"); }));
  EXPECT_EQ(arayuz->bildirimler().back().metin, "Mikrofon bulunamadı. " + MIKROFON_IPUCU + " " + ALT_CMD_J +
                                                    " ile ya da menüden \"Dinlemeyi başlat\" ile yeniden deneyebilirsin.");
  ASSERT_TRUE(dinlemiyor());
  EXPECT_EQ(arayuz->baslik(DINLEME), "Dinlemeyi başlat  (" + ALT_CMD_J + ")");
  EXPECT_EQ(arayuz->durum(), SIMGE_BOSTA);
  EXPECT_TRUE(bekleme_listesi().empty());
  // The next click starts listening again.
  oturumlar.ekle({.sonsuz = true});
  uygulama->dinleme_degistir();
  EXPECT_TRUE(uygulama->oturum_isi_var());
  EXPECT_EQ(arayuz->durum(), SIMGE_DINLIYOR);
}

// A cause that another attempt cannot fix (a refused key) is said once, without the retries.
TEST_F(Uygulama, KaliciHataYenidenDenenmez) {
  oturumlar.ekle({.sebep = "hata", .hata = OturumHatasi{"API anahtarı geçersiz: ayarlardaki gemini_api_key'i denetle", true}});
  kur();
  uygulama->dinleme_degistir();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return bildirim_var("Oturum açılamadı"); }));
  EXPECT_EQ(arayuz->bildirimler().back().metin, "API anahtarı geçersiz: ayarlardaki gemini_api_key'i denetle");
  ASSERT_TRUE(dinlemiyor());
  EXPECT_TRUE(bekleme_listesi().empty());
  EXPECT_EQ(oturumlar.sayi(), 1u);
  EXPECT_EQ(uygulama->yeniden_deneme(), 0);
}

TEST_F(Uygulama, ErisilebilirlikIzniYoksaKisayolBildirir) {
  kisayol.sonuc = {false, "erisilebilirlik_izni_yok"};
  kur();
  ASSERT_EQ(arayuz->bildirimler().size(), 1u);
  const auto b = arayuz->bildirimler()[0];
  EXPECT_EQ(b.alt, "Kısayol için izin gerekiyor");
  EXPECT_EQ(b.metin, ALT_CMD_J + " çalışması için Erişilebilirlik izni ver. Menüden 'İzinleri denetle' ile bölmeyi açabilirsin.");
  uygulama.reset();
  // Any other failure is logged only.
  arayuz = std::make_shared<SahteArayuz>();
  kisayol.sonuc = {false, "kanca_yok"};
  kur();
  EXPECT_TRUE(arayuz->bildirimler().empty());
}

// Çıkış from the menu, and a signal, which quits the same way on the main thread.
TEST_F(Uygulama, CikisOturumuKapatir) {
  for (bool sinyalle : {false, true}) {
    SCOPED_TRACE(sinyalle ? "sinyal" : "menü");
    arayuz = std::make_shared<SahteArayuz>();
    cikis_sinyalleri = {SIGUSR2};
    kur();
    uygulama->dinleme_degistir();
    ASSERT_TRUE(arayuz->bekle_ki([&] { return oturumlar.calisan() == 1; }));
    if (sinyalle) {
      ASSERT_EQ(::raise(SIGUSR2), 0);
      ASSERT_TRUE(arayuz->bekle_ki([&] { return arayuz->cikildi.load(); }));
    } else {
      uygulama->cik();
      EXPECT_TRUE(arayuz->cikildi);
    }
    const std::size_t son = oturumlar.sayi() - 1;
    uygulama.reset();
    EXPECT_TRUE(oturumlar.kayit(son)->iptal_edildi);
    EXPECT_TRUE(oturumlar.kayit(son)->bitti);
    EXPECT_EQ(oturumlar.calisan(), 0);
  }
}

// A quitting signal ignored at start (nohup) stays ignored and does not quit; one with a handler
// of its own gets that handler back when the application goes.
extern "C" void kendi_isleyicimiz(int) {}

TEST_F(Uygulama, YoksayilanSinyalYoksayilirOncekiIsleyiciGeriGelir) {
  const auto isleyici = [](int no) {
    struct sigaction s {};
    ::sigaction(no, nullptr, &s);
    return s.sa_handler;
  };
  std::signal(SIGUSR1, SIG_IGN);
  std::signal(SIGUSR2, kendi_isleyicimiz);
  cikis_sinyalleri = {SIGUSR1, SIGUSR2};
  kur();
  EXPECT_EQ(isleyici(SIGUSR1), SIG_IGN);
  EXPECT_NE(isleyici(SIGUSR2), kendi_isleyicimiz);
  ASSERT_EQ(::raise(SIGUSR1), 0);  // dropped by the system on the spot
  arayuz->isle();
  EXPECT_FALSE(arayuz->cikildi.load());
  uygulama.reset();
  EXPECT_EQ(isleyici(SIGUSR1), SIG_IGN);
  EXPECT_EQ(isleyici(SIGUSR2), kendi_isleyicimiz);
  std::signal(SIGUSR1, SIG_DFL);
  std::signal(SIGUSR2, SIG_DFL);
}

// A listener's thread may be inside its callback as the application goes: the destruction waits
// for it, and a callback after that never reaches the application.
TEST_F(Uygulama, DinleyiciGeriCagrisiYikilanUygulamayaUlasmaz) {
  struct Durum {
    const char* ad;
    std::function<std::shared_ptr<DinleyiciDurumu>()> hazirla;
  };
  const std::vector<Durum> durumlar = {
      {"kısayol", [&] { return kisayol.son(); }},
      {"uyandırma",
       [&] {
         oturumlar.ekle({.sebep = "istekle"});
         uygulama->dinleme_degistir();
         EXPECT_TRUE(dinlemiyor());
         return uyandirma.son();
       }},
  };
  ayarlar.uyandirmayla_ac = true;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    arayuz = std::make_shared<SahteArayuz>();
    kur();
    auto dinleyici = d.hazirla();
    ASSERT_TRUE(dinleyici && dinleyici->calisiyor);

    std::mutex kilit;
    std::vector<std::string> sira;
    auto yaz = [&](const char* olay) {
      std::lock_guard k(kilit);
      sira.push_back(olay);
    };
    std::promise<void> girdi_soz, birak_soz;
    auto birak = birak_soz.get_future().share();
    std::atomic<int> cagri{0};
    arayuz->ana_iste_kancasi = [&] {
      if (++cagri > 1) return;
      girdi_soz.set_value();
      birak.wait();
      yaz("geri çağrı bitti");
    };
    std::thread dinleyici_ipligi([&] { dinleyici->tetikle(); });
    girdi_soz.get_future().wait();

    std::promise<void> yikildi_soz;
    auto yikildi = yikildi_soz.get_future();
    std::thread ana([&] {
      uygulama.reset();
      yaz("yıkıldı");
      yikildi_soz.set_value();
    });
    // Not ASSERT: the threads must be let go and joined whatever happens.
    EXPECT_TRUE(::ostrevo::test::bekle([&] { return dinleyici->durduruldu.load(); }));
    // The callback is held: however long that takes, the application must not be gone.
    EXPECT_EQ(yikildi.wait_for(100ms), std::future_status::timeout);
    birak_soz.set_value();
    dinleyici_ipligi.join();
    ana.join();
    EXPECT_EQ(sira, (std::vector<std::string>{"geri çağrı bitti", "yıkıldı"}));

    // A late callback from a thread that has not stopped yet: nothing runs.
    dinleyici->tetikle();
    EXPECT_EQ(cagri, 1);
    arayuz->ana_iste_kancasi = nullptr;
  }
}

// ---- The utility items ----

TEST_F(Uygulama, DokumSonKirkSatir) {
  kur();
  uygulama->dokumu_goster();
  ASSERT_EQ(arayuz->bildirimler().size(), 1u);
  EXPECT_EQ(arayuz->bildirimler()[0].alt, "");
  EXPECT_EQ(arayuz->bildirimler()[0].metin, "Henüz konuşma yok.");

  Senaryo s{.sonsuz = true};
  for (int i = 1; i <= 100; ++i) s.dokum.push_back("Sen: satır " + std::to_string(i));
  oturumlar.ekle(s);
  uygulama->dinleme_degistir();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return uygulama->oturum_var(); }));
  uygulama->dokumu_goster();
  ASSERT_EQ(arayuz->pencereler().size(), 1u);
  const auto p = arayuz->pencereler()[0];
  EXPECT_EQ(p.baslik, "Ostrevo — konuşma dökümü");
  EXPECT_EQ(p.mesaj, "");
  EXPECT_EQ(p.dugme, "Kapat");
  EXPECT_EQ(p.genislik, 480);
  EXPECT_EQ(p.yukseklik, 320);
  EXPECT_TRUE(p.metin.starts_with("Sen: satır 61\n")) << p.metin;
  EXPECT_EQ(std::count(p.metin.begin(), p.metin.end(), '\n'), 39);
  EXPECT_TRUE(p.metin.ends_with("Sen: satır 100"));

  // Nothing after the session has ended.
  uygulama->dinleme_degistir();
  uygulama->dokumu_goster();
  EXPECT_EQ(arayuz->pencereler().size(), 1u);
  EXPECT_EQ(arayuz->bildirimler().back().metin, "Henüz konuşma yok.");
}

TEST_F(Uygulama, TelefonBaglantisi) {
  ayarlar.web_host = "192.168.1.20";
  ayarlar.web_port = 9001;
  kur();
  // Without a public address: the local link, and the note that a phone needs the public one.
  const std::string baglanti = "http://192.168.1.20:9001/telefon?t=tok-123";
  // The item opens the pairing window; the clipboard stays untouched until copy is pressed.
  const std::string yerel_notu =
      "Bu yerel adres yalnızca bu bilgisayarda açılır; telefon için HTTPS bir genel adres gerekir (ayarlarda "
      "telefon_adresi; README, \"Telefondan bağlanmak\").";
  uygulama->telefon_baglantisi();
  auto pencereler = arayuz->karekodlar();
  ASSERT_EQ(pencereler.size(), 1u);
  EXPECT_EQ(pencereler[0].baglanti, baglanti);
  EXPECT_GE(pencereler[0].kod.boyut, 21);
  EXPECT_TRUE(pano->yazilan.empty());
  EXPECT_TRUE(arayuz->bildirimler().empty());

  pencereler[0].kopyala();
  ASSERT_EQ(pano->yazilan, std::vector<std::string>{baglanti});
  EXPECT_EQ(arayuz->bildirimler().back().alt, "Bağlantı panoya kopyalandı");
  EXPECT_EQ(arayuz->bildirimler().back().metin, yerel_notu);

  pano->basarili = false;
  pencereler[0].kopyala();
  EXPECT_EQ(arayuz->bildirimler().back().alt, "Bağlantı");
  EXPECT_EQ(arayuz->bildirimler().back().metin, baglanti + "\n" + yerel_notu);

  // No clipboard at all in this session.
  uygulama.reset();
  pano = nullptr;
  kur();
  uygulama->telefon_baglantisi();
  arayuz->karekodlar().back().kopyala();
  EXPECT_EQ(arayuz->bildirimler().back().metin, baglanti + "\n" + yerel_notu);

  // With a public address the link is the one the program's link function gives.
  uygulama.reset();
  pano = std::make_shared<SahtePano>();
  ayarlar.telefon_adresi = "https://ornek.trycloudflare.com";
  telefon_baglantisi = [](const std::string& t) { return "https://ornek.trycloudflare.com/telefon?t=" + t; };
  kur();
  uygulama->telefon_baglantisi();
  EXPECT_EQ(arayuz->karekodlar().back().baglanti, "https://ornek.trycloudflare.com/telefon?t=tok-123");
  EXPECT_TRUE(pano->yazilan.empty());
  arayuz->karekodlar().back().kopyala();
  EXPECT_EQ(pano->yazilan, std::vector<std::string>{"https://ornek.trycloudflare.com/telefon?t=tok-123"});
  EXPECT_EQ(arayuz->bildirimler().back().metin, "Telefonda bir kez aç.");
}

// The phone server stops (its port is taken) while local listening goes on: a notice says why,
// and the copy item says the server is not running instead of handing out a dead address.
TEST_F(Uygulama, TelefonSunucusuDurursaBildirirVeBaglantiVermez) {
  sunucu = []() -> asio::awaitable<void> {
    throw std::runtime_error("Telefon sunucusu başlatılamadı: 127.0.0.1:8765 dinlenemiyor (adres kullanımda).");
    co_return;
  };
  kur();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return bildirim_var("Telefon sunucusu çalışmıyor"); }));
  uygulama->telefon_baglantisi();
  EXPECT_TRUE(pano->yazilan.empty());
  EXPECT_EQ(arayuz->bildirimler().back().alt, "Telefon sunucusu çalışmıyor");
  EXPECT_EQ(arayuz->bildirimler().back().metin,
            "Telefon sunucusu başlatılamadı: 127.0.0.1:8765 dinlenemiyor (adres kullanımda).");
}


#if !defined(__APPLE__)
// Nothing on Linux is granted by a prompt or a pane: the window shows the command's own report,
// with its words and its to-do list, and closing it starts nothing.
TEST_F(Uygulama, IzinPenceresiKomutunRaporunuGosterir) {
  izinler->rapor = "  ✗ Pano             yok          panoya kopyalama\n\n  Yapılacaklar:\n    - Pano: xclip kur\n";
  izinler->rapor_tamam = false;
  kur();
  uygulama->izinleri_denetle();
  ASSERT_EQ(arayuz->pencereler().size(), 1u);
  const auto p = arayuz->pencereler().back();
  EXPECT_EQ(p.baslik, "Ostrevo — izinler");
  EXPECT_EQ(p.mesaj, "Eksikler ve yapılacaklar aşağıda (ostrevo --izinler de gösterir).");
  EXPECT_EQ(p.metin, izinler->rapor);
  const int once = izinler->iste_sayisi;
  arayuz->pencereyi_kapat(0);
  EXPECT_EQ(izinler->iste_sayisi, once);
  EXPECT_TRUE(izinler->acilan_bolmeler.empty());
  izinler->rapor_tamam = true;
  uygulama->izinleri_denetle();
  EXPECT_EQ(arayuz->pencereler().back().mesaj, "Gerekenler hazır.");
}
#else
masaustu::Izin izin(std::string ad) {
  masaustu::Izin i;
  i.anahtar = ad;
  i.ad = ad;
  return i;
}

TEST_F(Uygulama, IzinPenceresi) {
  izinler->durumlar = {{izin("Mikrofon"), "verildi"}, {izin("Ekran"), "verildi"}};
  kur();
  ASSERT_TRUE(arayuz->bekle_ki([&] { return izinler->iste_sayisi == 1; }));
  uygulama->izinleri_denetle();
  ASSERT_EQ(arayuz->pencereler().size(), 1u);
  auto p = arayuz->pencereler().back();
  EXPECT_EQ(p.baslik, "Ostrevo — izinler");
  EXPECT_EQ(p.mesaj, "Tüm izinler tamam.");
  EXPECT_EQ(p.metin, "✓  Mikrofon: verildi\n✓  Ekran: verildi");
  EXPECT_EQ(p.genislik, 360);
  EXPECT_EQ(p.yukseklik, 150);
  // The prompts wait for the window to close.
  EXPECT_EQ(izinler->iste_sayisi, 1);
  arayuz->pencereyi_kapat(0);
  EXPECT_EQ(izinler->iste_sayisi, 2);
  EXPECT_TRUE(izinler->acilan_bolmeler.empty());

  // Two missing: the one the system prompted for gets no pane.
  izinler->durumlar = {{izin("Mikrofon"), "reddedildi"}, {izin("Konuşma Tanıma"), "sorulmadı"}, {izin("Ekran"), "tuhaf"}};
  izinler->istenen = {{"Konuşma Tanıma", false}};
  uygulama->izinleri_denetle();
  p = arayuz->pencereler().back();
  EXPECT_EQ(p.mesaj, "Eksik izinlerin ayar bölmeleri kapatınca açılacak.");
  EXPECT_EQ(p.metin, "✗  Mikrofon: reddedildi\n•  Konuşma Tanıma: sorulmadı\n?  Ekran: tuhaf");
  EXPECT_TRUE(izinler->acilan_bolmeler.empty());
  arayuz->pencereyi_kapat(1);
  EXPECT_EQ(izinler->acilan_bolmeler, std::vector<std::string>{"Mikrofon"});

  // A window closed after the application has gone starts nothing.
  uygulama->izinleri_denetle();
  uygulama.reset();
  arayuz->pencereyi_kapat(2);
  EXPECT_EQ(izinler->iste_sayisi, 3);
  EXPECT_EQ(izinler->acilan_bolmeler.size(), 1u);
}
#endif

TEST_F(Uygulama, AcilistaBaslatSistemListesineGoreKararVerir) {
  kur();
  struct Adim {
    bool giris_var;
    std::pair<bool, std::string> sonuc;
    bool isaret;
    const char* metin;
  };
  const std::vector<Adim> adimlar = {
      {false, {true, ""}, true, "Açıldı."},
      {false, {false, "yazılamadı"}, false, "Açılamadı: yazılamadı"},
      {true, {true, ""}, false, "Kapatıldı."},
      {true, {false, "silinemedi"}, false, "Kapatılamadı: silinemedi"},
  };
  for (const auto& a : adimlar) {
    SCOPED_TRACE(a.metin);
    // The check mark says the opposite of the system's list; the list decides.
    arayuz->oge_isareti(ACILISTA, !a.giris_var);
    izinler->giris_var = a.giris_var;
    izinler->ekleme = izinler->kaldirma = a.sonuc;
    uygulama->acilista_baslat_degistir();
    EXPECT_EQ(arayuz->isaret(ACILISTA), a.isaret);
    EXPECT_EQ(arayuz->bildirimler().back().alt, "Açılışta başlatma");
    EXPECT_EQ(arayuz->bildirimler().back().metin, a.metin);
  }
  EXPECT_EQ(izinler->eklenen_yollar, (std::vector<std::string>{"/Applications/Ostrevo.app", "/Applications/Ostrevo.app"}));
}

TEST_F(Uygulama, AyarlarKlasoruDosyaAdresiyleAcilir) {
  kur();
  uygulama->ayarlari_ac();
  EXPECT_EQ(acilan_url, "file:///tmp/Application%20Support/Ostrevo/config");
  EXPECT_TRUE(arayuz->bildirimler().empty());
}

}  // namespace
}  // namespace ostrevo::uygulama::test
