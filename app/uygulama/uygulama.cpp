#include "app/uygulama/uygulama.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "app/core/uzaktan_okuma.h"
#include "app/masaustu/uyandirma.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/kesme.h"
#include "app/ortak/kosul.h"
#include "app/ortak/metin.h"
#include "app/ortak/omur_kapisi.h"

namespace ostrevo::uygulama {

namespace asio = boost::asio;

namespace {

spdlog::logger& gunluk() { return log("menubar"); }

// The hotkey, the microphone's advice and the wake word's recognizer in this system's own words.
#if defined(__APPLE__)
constexpr const char* KISAYOL_AYRACI = "";
std::string parca_etiketi(const std::string& parca) {
  if (parca == "<cmd>") return "⌘";
  if (parca == "<alt>") return "⌥";
  if (parca == "<ctrl>") return "⌃";
  if (parca == "<shift>") return "⇧";
  return metin::buyut(parca);
}
constexpr const char* MIKROFON_IPUCU = "Sistem Ayarları > Gizlilik > Mikrofon iznini kontrol et.";
std::string tanima_yok(int) { return "Konuşma Tanıma izni yok; uyandırma sözcüğü çalışmayacak."; }
#else
constexpr const char* KISAYOL_AYRACI = "+";
// "<page_up>" → "Page Up", "j" → "J".
std::string parca_etiketi(const std::string& parca) {
  if (parca == "<cmd>") return "Super";
  if (parca == "<alt>") return "Alt";
  if (parca == "<ctrl>") return "Ctrl";
  if (parca == "<shift>") return "Shift";
  if (parca.size() < 3 || parca.front() != '<' || parca.back() != '>') return metin::buyut(parca);
  std::string ad;
  bool bas = true;
  for (char c : parca.substr(1, parca.size() - 2)) {
    ad += c == '_' ? ' ' : bas ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) : c;
    bas = c == '_';
  }
  return ad;
}
constexpr const char* MIKROFON_IPUCU =
    "Ses ayarlarında bir giriş aygıtı seçili mi, PipeWire ya da PulseAudio çalışıyor mu kontrol et.";
// The status is the recognizer command's: 0 none set, otherwise its program is not found.
std::string tanima_yok(int durum) {
  return std::string(durum == 0 ? "Uyandırma için konuşma tanıma komutu ayarlanmamış"
                                : "Uyandırma için ayarlanan konuşma tanıma programı kurulu değil") +
         " (uyandirma_tanima_komutu); uyandırma sözcüğü çalışmayacak.";
}
#endif

}  // namespace

std::string kisayol_etiketi(const std::string& ayar) {
  std::string etiket;
  std::size_t bas = 0;
  while (true) {
    auto arti = ayar.find('+', bas);
    if (bas > 0) etiket += KISAYOL_AYRACI;
    etiket += parca_etiketi(metin::kirp(ayar.substr(bas, arti == std::string::npos ? arti : arti - bas)));
    if (arti == std::string::npos) break;
    bas = arti + 1;
  }
  return etiket;
}

// One task on the loop: a local session, preceded by its reconnection wait when there is one.
// Touched on the loop thread only.
struct AsistanUygulamasi::OturumIsi {
  asio::cancellation_signal sinyal;
  bool bitti = false;
  Kosul bitince;  // woken when `bitti` is set
};

// The background loop and its thread. `hazir` is set once `io` may be used.
struct AsistanUygulamasi::Dongu {
  std::promise<void> hazir_soz;
  std::shared_future<void> hazir = hazir_soz.get_future().share();
  std::promise<void> bitti_soz;
  std::future<void> bitti = bitti_soz.get_future();
  // Outlives the loop: tasks still suspended when the loop is destroyed hold its slot.
  asio::cancellation_signal sunucu_dur;  // loop thread only
  std::shared_ptr<asio::io_context> io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is_tutucu;
  // Loop thread only, and gone before the loop: the tasks spawned and not yet ended (a new one opens
  // the channel only after all of them), and the signals that quit.
  std::vector<std::shared_ptr<OturumIsi>> suren_isler;
  // What the quitting signals had before (given back after the set has gone), and the set.
  std::optional<OncekiSinyaller> onceki_sinyaller;
  std::optional<asio::signal_set> sinyaller;
  std::thread iplik;
};

AsistanUygulamasi::AsistanUygulamasi(UygulamaBagimliliklari bag)
    : bag_(std::move(bag)),
      arayuz_(bag_.arayuz),
      susturma_(std::make_shared<std::atomic<bool>>(false)),
      kapi_(std::make_shared<OmurKapisi>()) {
  if (!bag_.bekle) {
    bag_.bekle = [](std::chrono::seconds sure) -> asio::awaitable<void> {
      asio::steady_timer zamanlayici(co_await asio::this_coro::executor, sure);
      co_await zamanlayici.async_wait(asio::use_awaitable);
    };
  }
  if (!bag_.saat) bag_.saat = [] { return std::chrono::steady_clock::now(); };

  // The quitting signals are taken over before anything shows: once the user can see the
  // application, a signal ends it in order.
  _arka_plani_baslat();
  if (!bag_.cikis_sinyalleri.empty()) dongu_->hazir.wait_for(bag_.hazir_bekleme);

  auto oge = [this](std::string baslik, void (AsistanUygulamasi::*eylem)(), std::string tus = "",
                    bool isaretlenebilir = false) {
    MenuOgesi m;
    m.baslik = std::move(baslik);
    m.tus = std::move(tus);
    m.isaretlenebilir = isaretlenebilir;
    m.eylem = [this, eylem] { (this->*eylem)(); };
    return m;
  };
  MenuOgesi ayirici;
  ayirici.ayirici = true;
  std::vector<MenuOgesi> menu;
  menu.push_back(oge(_dinleme_basligi(false), &AsistanUygulamasi::dinleme_degistir));
  menu.push_back(oge("Mikrofonu sustur", &AsistanUygulamasi::susturma_degistir, "m"));
  menu.push_back(ayirici);
  menu.push_back(oge("Telefon bağlantısı…", &AsistanUygulamasi::telefon_baglantisi));
  menu.push_back(oge("Dökümü göster", &AsistanUygulamasi::dokumu_goster));
  menu.push_back(ayirici);
  menu.push_back(oge("İzinleri denetle", &AsistanUygulamasi::izinleri_denetle));
  menu.push_back(oge("Açılışta başlat", &AsistanUygulamasi::acilista_baslat_degistir, "", true));
  menu.push_back(oge("Ayarları aç", &AsistanUygulamasi::ayarlari_ac));
  menu.push_back(oge("Çıkış", &AsistanUygulamasi::cik, "q"));
  arayuz_->menu_kur(std::move(menu));
  arayuz_->durum_basligi(SIMGE_BOSTA);

  // A phone session reading the clipboard or the screen is shown here, at the computer.
  uzaktan_okuma_bildiricisi([this, omur = omur_izi_](const std::string& baslik) {
    if (omur.lock()) _ana([this, baslik] { _bildir(baslik, "Telefondan bağlı oturum istedi."); });
  });
  _izinleri_ilk_acilista_iste();
  _kisayolu_baslat();
  if (bag_.ayarlar.acilista_dinle || bag_.ayarlar.surekli_dinle) {
    _dinlemeyi_baslat();
    arayuz_->durum_basligi(SIMGE_DINLIYOR);
    arayuz_->oge_basligi(DINLEME, _dinleme_basligi(true));
  }
}

AsistanUygulamasi::~AsistanUygulamasi() {
  uzaktan_okuma_bildiricisi(nullptr);
  if (kisayol_) kisayol_->durdur();
  _uyandirmayi_durdur();
  // A listener's thread may be inside its callback right now: it finishes before anything here goes.
  kapi_->kapat();
  omur_.reset();
  if (!dongu_) return;
  _oturum_isini_birak();
  dongu_->hazir.wait();
  Dongu* d = dongu_.get();
  asio::post(*d->io, [d] {
    d->sunucu_dur.emit(asio::cancellation_type::terminal);
    if (d->sinyaller) d->sinyaller->cancel();
    d->is_tutucu.reset();
  });
  // The loop runs out of work once the session has written its records and the server has closed
  // its connections; past the grace period it is stopped where it stands.
  if (d->bitti.wait_for(bag_.kapanis_payi) != std::future_status::ready) {
    gunluk().warn("Kapanış {} ms içinde bitmedi; arka plan döngüsü durduruluyor.", bag_.kapanis_payi.count());
    d->io->stop();
  }
  d->iplik.join();
  // Suspended tasks are destroyed with the loop, while the fields they may touch still exist.
  dongu_.reset();
}

void AsistanUygulamasi::_oturum_isini_birak() {
  std::shared_ptr<OturumIsi> isi;
  {
    std::lock_guard k(kilit_);
    isi = std::move(oturum_isi_);
    oturum_.reset();
  }
  // A task exists only once the loop is ready.
  if (isi) {
    asio::post(*dongu_->io, [isi] {
      if (!isi->bitti) isi->sinyal.emit(asio::cancellation_type::terminal);
    });
  }
}

std::string AsistanUygulamasi::_dinleme_basligi(bool dinliyor) const {
  return std::string(dinliyor ? "Dinlemeyi durdur" : "Dinlemeyi başlat") + "  (" +
         kisayol_etiketi(bag_.ayarlar.mikrofon_kisayolu) + ")";
}

void AsistanUygulamasi::_ana(std::function<void()> is) {
  arayuz_->ana_iste([omur = omur_izi_, is = std::move(is)] {
    if (omur.lock()) is();
  });
}

void AsistanUygulamasi::_bildir(const std::string& alt_baslik, const std::string& metin) {
  arayuz_->bildir(UYGULAMA_ADI, alt_baslik, metin);
}

std::function<void()> AsistanUygulamasi::_disaridan(std::function<void()> geri) {
  return [kapi = kapi_, geri = std::move(geri)] {
    if (auto giris = kapi->gir()) geri();
  };
}

void AsistanUygulamasi::_arka_plani_baslat() {
  dongu_ = std::make_unique<Dongu>();
  Dongu* d = dongu_.get();
  d->iplik = std::thread([this, d] {
    d->io = std::make_shared<asio::io_context>(1);
    d->is_tutucu.emplace(d->io->get_executor());
    if (bag_.sunucu) {
      // A server that cannot listen ends its own task only: local listening goes on.
      asio::co_spawn(*d->io, bag_.sunucu(),
                     asio::bind_cancellation_slot(d->sunucu_dur.slot(), [this](std::exception_ptr e) {
                       if (!e || iptal_mi(e)) return;
                       const std::string neden = hata_metni(e);
                       gunluk().error("Telefon sunucusu durdu: {}", neden);
                       {
                         std::lock_guard k(kilit_);
                         sunucu_hatasi_ = neden;
                       }
                       // Local listening goes on; the user learns why the phone cannot connect.
                       _ana([this, neden] { _bildir("Telefon sunucusu çalışmıyor", neden); });
                     }));
    }
    if (!bag_.cikis_sinyalleri.empty()) {
      // One ignored at start (nohup, a background job) stays ignored.
      d->onceki_sinyaller.emplace(bag_.cikis_sinyalleri);
      if (!d->onceki_sinyaller->alinacak().empty()) {
        d->sinyaller.emplace(*d->io);
        for (int no : d->onceki_sinyaller->alinacak()) d->sinyaller->add(no);
        _sinyal_bekle();
      }
    }
    d->hazir_soz.set_value();
    try {
      d->io->run();
    } catch (const std::exception& e) {
      gunluk().error("Arka plan döngüsü durdu: {}", metin::gunluk_icin(e.what()));
    }
    d->bitti_soz.set_value();
  });
}

// On the loop thread: the signal is taken off the process by the signal set's own handler, and
// the quitting itself happens on the main thread like a click on Çıkış.
void AsistanUygulamasi::_sinyal_bekle() {
  dongu_->sinyaller->async_wait([this](const boost::system::error_code& ec, int no) {
    if (ec) return;  // the destructor stopped listening
    gunluk().info("Sinyal {} alındı; çıkılıyor.", no);
    _ana([this] { cik(); });
    // A later one quits too, should the first arrive while the main thread is busy.
    _sinyal_bekle();
  });
}

void AsistanUygulamasi::_izinleri_ilk_acilista_iste() {
  if (!bag_.izinler) return;
  // Prompts may wait for the user; the application does not.
  std::thread([izinler = bag_.izinler] {
    try {
      for (const auto& [ad, verildi] : izinler->eksikleri_iste()) {
        gunluk().info("İzin istendi: {} -> {}", ad, verildi ? "verildi" : "bekliyor");
      }
    } catch (const std::exception& e) {
      gunluk().warn("İzin isteme başarısız: {}", metin::gunluk_icin(e.what()));
    }
  }).detach();
}

void AsistanUygulamasi::_kisayolu_baslat() {
  if (!bag_.kisayol_yap) return;
  kisayol_ = bag_.kisayol_yap(bag_.ayarlar.mikrofon_kisayolu, _disaridan([this] { _kisayolla_degistir(); }));
  if (!kisayol_) return;
  auto sonuc = kisayol_->basla();
  if (sonuc.basladi) return;
  if (sonuc.sebep == "erisilebilirlik_izni_yok") {
    gunluk().warn("Erişilebilirlik izni yok; kısayol çalışmayacak.");
    _bildir("Kısayol için izin gerekiyor",
            kisayol_etiketi(bag_.ayarlar.mikrofon_kisayolu) +
                " çalışması için Erişilebilirlik izni ver. Menüden 'İzinleri denetle' ile bölmeyi açabilirsin.");
  } else {
    gunluk().warn("Kısayol başlatılamadı: {}", sonuc.sebep);
  }
}

void AsistanUygulamasi::_kisayolla_degistir() {
  _ana([this] { dinleme_degistir(); });
}

void AsistanUygulamasi::dinleme_degistir() {
  bool bos;
  {
    std::lock_guard k(kilit_);
    bos = !oturum_isi_;
  }
  if (bos) {
    _dinlemeyi_baslat();
    arayuz_->oge_basligi(DINLEME, _dinleme_basligi(true));
    arayuz_->durum_basligi(SIMGE_DINLIYOR);
  } else {
    _dinlemeyi_durdur();
    arayuz_->oge_basligi(DINLEME, _dinleme_basligi(false));
    // "◦" even when the wake word now waits: the user has just turned listening off.
    arayuz_->durum_basligi(SIMGE_BOSTA);
  }
}

void AsistanUygulamasi::_dinlemeyi_baslat() {
  _uyandirmayi_durdur();
  if (dongu_->hazir.wait_for(bag_.hazir_bekleme) != std::future_status::ready || !dongu_->io) {
    gunluk().error("Arka plan döngüsü hazır olmadı; dinleme başlatılamadı.");
    _bildir("Başlatılamadı", "Arka plan hazır olmadı. Uygulamayı kapatıp açmayı dene.");
    return;
  }
  _oturumu_gonder(0);
}

void AsistanUygulamasi::_oturumu_gonder(int bekleme_sn) {
  auto isi = std::make_shared<OturumIsi>();
  std::lock_guard k(kilit_);
  oturum_isi_ = isi;
  // Posted under the lock, so a stop that takes this task posts its cancellation after the start.
  asio::post(*dongu_->io, [this, isi, bekleme_sn] {
    Dongu* d = dongu_.get();
    // Every earlier task, not just the last: one whose wait was cancelled has ended while the one
    // before it may still be closing.
    auto oncekiler = d->suren_isler;
    d->suren_isler.push_back(isi);
    asio::co_spawn(*d->io, _oturum_rutini(isi, std::move(oncekiler), bekleme_sn),
                   asio::bind_cancellation_slot(isi->sinyal.slot(), [d, isi](std::exception_ptr e) {
                     isi->bitti = true;
                     std::erase(d->suren_isler, isi);
                     isi->bitince.uyandir();
                     if (e && !iptal_mi(e)) gunluk().error("Yerel oturum görevi beklenmedik biçimde bitti: {}", hata_metni(e));
                   }));
  });
}

asio::awaitable<void> AsistanUygulamasi::_oturum_rutini(std::shared_ptr<OturumIsi> isi,
                                                      std::vector<std::shared_ptr<OturumIsi>> oncekiler,
                                                      int bekleme_sn) {
  // A stopped session may still be writing its records, holding the microphone and the speaker:
  // the next one opens them after every earlier one has ended.
  for (const auto& onceki : oncekiler) {
    while (!onceki->bitti) co_await onceki->bitince.bekle();
  }
  oncekiler.clear();
  // The reconnection wait is the first step of the next session's task, so a stop during the wait
  // cancels it like a running session.
  if (bekleme_sn > 0) co_await bag_.bekle(std::chrono::seconds(bekleme_sn));

  std::shared_ptr<YerelOturum> oturum;
  std::exception_ptr acilmadi;
  try {
    oturum = co_await bag_.oturum_yap(susturma_);
  } catch (...) {
    acilmadi = std::current_exception();
  }
  if (acilmadi) {
    if (iptal_mi(acilmadi)) std::rethrow_exception(acilmadi);
    const std::string neden = hata_metni(acilmadi);
    gunluk().error("Mikrofon açılamadı: {}", neden);
    {
      std::lock_guard k(kilit_);
      if (oturum_isi_ != isi) co_return;  // stopped meanwhile
      oturum_isi_.reset();
    }
    // Nothing listens: the menu says so, and the notice says what to check and how to retry.
    _ana([this, neden] {
      _bildir("Mikrofon açılamadı", neden + " " + MIKROFON_IPUCU + " " + _yeniden_baslatma_ipucu());
      _dinleme_bitti();
    });
    co_return;
  }
  {
    std::lock_guard k(kilit_);
    if (oturum_isi_ != isi) co_return;  // stopped while the channel was opening
    oturum_ = oturum;
  }
  // The user may be looking at the screen, not listening closely: show what they are asked to
  // approve. The approval itself stays spoken.
  oturum->islem_bekleyince([this](const std::string& ozet) { _ana([this, ozet] { _bildir("Onay bekleniyor", ozet); }); });

  const auto basladi = bag_.saat();
  co_await oturum->calistir();
  const auto bitti = bag_.saat();

  const auto yeni_temsilci = oturum->yeni_temsilci();
  const std::string sebep = oturum->kapanma_sebebi();
  const auto hata = oturum->hata();
  {
    std::lock_guard k(kilit_);
    // A stop that came as the session ended has already taken over.
    if (oturum_isi_ != isi) co_return;
    if (bitti - basladi > UZUN_OTURUM) yeniden_deneme_ = 0;
    oturum_.reset();
    oturum_isi_.reset();
  }

  // The persona comes first: a change never waits, even when the session also failed.
  if (yeni_temsilci) {
    gunluk().info("Temsilci değişti ({}); oturum yeniden kuruluyor.", *yeni_temsilci);
    _ana([this, ad = *yeni_temsilci] { _bildir("Temsilci değişti", ad + " devraldı."); });
    {
      std::lock_guard k(kilit_);
      yeniden_deneme_ = 0;
    }
    _uyandirmayi_durdur();
    _oturumu_gonder(0);
  } else if (sebep == "hata" && hata && hata->kalici) {
    // Another attempt would fail the same way: say why and stop until the setting is fixed.
    gunluk().error("Oturum açılamadı: {}", hata->metin);
    {
      std::lock_guard k(kilit_);
      yeniden_deneme_ = 0;
    }
    _ana([this, metin = hata->metin] {
      _bildir("Oturum açılamadı", metin);
      _dinleme_bitti();
    });
  } else if (sebep == "hata") {
    _yeniden_bagla(hata);
  } else {
    _ana([this] { _dinleme_bitti(); });
  }
}

std::string AsistanUygulamasi::_yeniden_baslatma_ipucu() const {
  const std::string kisayol = kisayol_etiketi(bag_.ayarlar.mikrofon_kisayolu);
  const bool uyandirma = bag_.ayarlar.uyandirmayla_ac && bag_.uyandirma_yap && bag_.konusma_yetkisi &&
                         bag_.konusma_yetkisi() == masaustu::YETKI_VERILDI;
  if (uyandirma) return "Adımı söyleyerek, " + kisayol + " ile ya da menüden yeniden deneyebilirsin.";
  return kisayol + " ile ya da menüden \"Dinlemeyi başlat\" ile yeniden deneyebilirsin.";
}

void AsistanUygulamasi::_yeniden_bagla(const std::optional<OturumHatasi>& hata) {
  int deneme;
  {
    std::lock_guard k(kilit_);
    deneme = ++yeniden_deneme_;
    if (deneme > MAKS_YENIDEN_DENEME) yeniden_deneme_ = 0;
  }
  if (deneme > MAKS_YENIDEN_DENEME) {
    gunluk().error("Bağlantı {} denemede kurulamadı; uyandırma beklemeye geçiliyor.", MAKS_YENIDEN_DENEME);
    _ana([this, neden = hata ? hata->metin + " " : std::string()] {
      _bildir("Bağlantı kurulamadı", neden + _yeniden_baslatma_ipucu());
      _dinleme_bitti();
    });
    return;
  }
  const int bekleme = std::min(1 << deneme, 30);
  gunluk().info("Oturum koptu; {} sn sonra yeniden bağlanılıyor (deneme {}/{}).", bekleme, deneme, MAKS_YENIDEN_DENEME);
  _oturumu_gonder(bekleme);
}

// On the main thread, after a session ended with nothing to restart.
void AsistanUygulamasi::_dinleme_bitti() {
  {
    std::lock_guard k(kilit_);
    // The user started listening again before this arrived.
    if (oturum_isi_) return;
  }
  const bool uyanik = _uyandirmayi_baslat();
  arayuz_->oge_basligi(DINLEME, _dinleme_basligi(false));
  if (!uyanik) arayuz_->durum_basligi(SIMGE_BOSTA);
}

void AsistanUygulamasi::_dinlemeyi_durdur() {
  _oturum_isini_birak();
  _uyandirmayi_baslat();
}

bool AsistanUygulamasi::_uyandirmayi_baslat() {
  if (!bag_.ayarlar.uyandirmayla_ac || !bag_.uyandirma_yap) return false;
  {
    std::lock_guard k(kilit_);
    if (uyandirma_ && uyandirma_->calisiyor()) return true;
  }
  if (const int yetki = bag_.konusma_yetkisi ? bag_.konusma_yetkisi() : -1; yetki != masaustu::YETKI_VERILDI) {
    gunluk().info("{}", tanima_yok(yetki));
    return false;
  }
  masaustu::Baslama sonuc;
  {
    std::lock_guard k(kilit_);
    const std::uint64_t nesil = ++uyandirma_nesli_;
    uyandirma_ = bag_.uyandirma_yap(_disaridan([this, nesil] { _ana([this, nesil] { _uyandirildi(nesil); }); }));
    if (!uyandirma_) return false;
    sonuc = uyandirma_->basla();
  }
  if (!sonuc.basladi) {
    gunluk().info("Uyandırma dinleyicisi başlatılamadı: {}", sonuc.sebep);
    return false;
  }
  arayuz_->durum_basligi(SIMGE_UYKUDA);
  return true;
}

void AsistanUygulamasi::_uyandirmayi_durdur() {
  std::unique_ptr<masaustu::Dinleyici> eski;
  {
    std::lock_guard k(kilit_);
    eski = std::move(uyandirma_);
  }
  if (eski) eski->durdur();
}

void AsistanUygulamasi::_uyandirildi(std::uint64_t nesil) {
  {
    std::lock_guard k(kilit_);
    // Only the listener still current may start a session: one stopped by a start from the menu
    // or the hotkey may have heard the word just before it stopped.
    if (nesil != uyandirma_nesli_ || !uyandirma_ || oturum_isi_) return;
  }
  gunluk().info("Uyandırıldı — dinleme açılıyor.");
  _dinlemeyi_baslat();
  arayuz_->durum_basligi(SIMGE_DINLIYOR);
  arayuz_->oge_basligi(DINLEME, _dinleme_basligi(true));
}

void AsistanUygulamasi::susturma_degistir() {
  const bool sessiz = !susturma_->load();
  susturma_->store(sessiz);
  arayuz_->oge_basligi(SUSTURMA, sessiz ? "Mikrofonu aç" : "Mikrofonu sustur");
}

void AsistanUygulamasi::cik() {
  _oturum_isini_birak();
  arayuz_->cik();
}

bool AsistanUygulamasi::oturum_isi_var() const {
  std::lock_guard k(kilit_);
  return oturum_isi_ != nullptr;
}

bool AsistanUygulamasi::oturum_var() const {
  std::lock_guard k(kilit_);
  return oturum_ != nullptr;
}

int AsistanUygulamasi::yeniden_deneme() const {
  std::lock_guard k(kilit_);
  return yeniden_deneme_;
}

}  // namespace ostrevo::uygulama
