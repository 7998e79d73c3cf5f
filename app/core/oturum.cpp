#include "app/core/oturum.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/audio/oran.h"
#include "app/config/ayarlar.h"
#include "app/core/registry.h"
#include "app/hafiza/hafiza.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/metin.h"
#include "app/saglayici/secim.h"

namespace ostrevo {

namespace {

using namespace boost::asio::experimental::awaitable_operators;

spdlog::logger& gunluk() { return log("core.oturum"); }

const metin::SozcukKumesi& durdurma_sozcukleri() {
  static const metin::SozcukKumesi k({"sus", "sussana", "kapat", "kes", "dur", "durdur", "yeter", "bekle", "iptal"},
                                     metin::Sinir::bosluk);
  return k;
}

std::string tirnakli(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

struct CanliOturum::Durdurma {
  explicit Durdurma(boost::asio::any_io_executor ex) : zamanlayici(ex, boost::asio::steady_timer::time_point::max()) {}
  boost::asio::steady_timer zamanlayici;
};

OturumBagimliliklari OturumBagimliliklari::varsayilan() {
  OturumBagimliliklari b;
  b.saglayici_yap = [] { return saglayici::olustur(); };
  b.defter = &ostrevo::defter();
  b.hafiza = hafiza::varsayilan_hafiza();
  b.temsilciler = &temsilci::surec_temsilcileri();
  b.ayarlar = &settings();
  b.prompt_yolu = yollar().base_dir / "app" / "core" / "prompt.txt";
  b.saat = zaman::sistem_saati();
  return b;
}

CanliOturum::CanliOturum(std::shared_ptr<Tasima> tasima, SessizBayrak dinleme_kapali, OturumBagimliliklari bag)
    : tasima_(std::move(tasima)),
      dinleme_kapali_(std::move(dinleme_kapali)),
      bag_(std::move(bag)),
      baglam_(std::make_shared<Oturum>(tasima_->kaynak(), bag_.saat)),
      basladi_(bag_.saat()),
      temsilci_(bag_.temsilciler->aktif()) {
  // The context may outlive the session object (the menu bar reads it afterwards); the destructor
  // unhooks this callback.
  baglam_->kapat_ayarla([this] { _kapat_iste(); });
}

CanliOturum::~CanliOturum() { baglam_->kapat_ayarla(nullptr); }

std::string CanliOturum::kapanma_sebebi() const {
  std::lock_guard k(kilit_);
  return kapanma_sebebi_;
}

void CanliOturum::_sebep(std::string sebep) {
  std::lock_guard k(kilit_);
  kapanma_sebebi_ = std::move(sebep);
}

void CanliOturum::_kapat_iste() {
  _sebep("istekle");
  _durdur();
}

void CanliOturum::_durdur() {
  kapandi_ = true;
  std::shared_ptr<Durdurma> d;
  {
    std::lock_guard k(kilit_);
    d = durdurma_;
  }
  if (d) boost::asio::post(d->zamanlayici.get_executor(), [d] { d->zamanlayici.cancel(); });
}

boost::asio::awaitable<void> CanliOturum::calistir() {
  try {
    saglayici_ = bag_.saglayici_yap();
  } catch (const std::exception& e) {  // SaglayiciHatasi, or anything else that kept it from being made
    gunluk().error("Sağlayıcı kurulamadı: {}", e.what());
  }
  if (!saglayici_) {
    // The phone must see a failure (and retry with back-off), not a plain end.
    co_await tasima_->bitir(KapanisNedeni::hata);
    co_return;
  }

  std::exception_ptr hata;
  try {
    // In a task of its own: the provider scope resets its task's cancellation state on the way out,
    // and this task must still be able to tell that its caller cancelled it.
    auto ex = co_await boost::asio::this_coro::executor;
    co_await boost::asio::co_spawn(ex, _baglanti(), boost::asio::use_awaitable);
  } catch (...) {
    hata = std::current_exception();
  }

  // The closing steps run to their end even when the session is being cancelled.
  auto durum = co_await boost::asio::this_coro::cancellation_state;
  const bool iptal = durum.cancelled() != boost::asio::cancellation_type::none;
  // A cancellation that arrives while closing (the session ended on its own and the caller stops
  // it) must not cut the records short either: note it and pass it on afterwards.
  auto gec_iptal = std::make_shared<std::atomic<bool>>(false);
  co_await boost::asio::this_coro::reset_cancellation_state([gec_iptal](boost::asio::cancellation_type t) {
    if (t != boost::asio::cancellation_type::none) gec_iptal->store(true);
    return boost::asio::cancellation_type::none;
  });
  if (hata && !(iptal && iptal_mi(hata))) _hatayi_kaydet(hata);

  _durdur();
  try {
    if (auto ad = baglam_->ekstra("temsilci_degisti"); ad && ad->is_string()) {
      co_await _bildir(TemsilciDegisti{ad->get<std::string>()});
    }
    co_await tasima_->bitir(_kapanis_nedeni());
  } catch (const std::exception& e) {
    gunluk().warn("Taşıma kapatılamadı: {}", e.what());
  }
  co_await _hafizaya_yaz();
  gunluk().info("Yanıt gecikmesi (kullanıcının son sesinden ilk yanıt sesine): {}", tur_gecikmesi_.ozet());
  gunluk().info("Oturum kapandı ({})", baglam_->kaynak());
  if (iptal || gec_iptal->load()) throw boost::system::system_error(boost::asio::error::operation_aborted);
}

boost::asio::awaitable<void> CanliOturum::_baglanti() {
  auto ayar = co_await _oturum_ayari();
  co_await _gorevler(std::move(ayar));
}

boost::asio::awaitable<void> CanliOturum::_baglantilar(saglayici::OturumAyari ayar) {
  const auto& y = bag_.yenileme;
  auto ex = co_await boost::asio::this_coro::executor;
  std::size_t basarisiz = 0;
  bool yenileme = false;  // a connection of this session has been open before
  for (;;) {
    const bool devam = yenileme && saglayici_->devam_edebilir();
    saglayici::OturumAyari bu = ayar;
    // Without a resumption the service knows nothing of what was said: it gets the gist.
    if (yenileme && !devam) bu.sistem_talimati += "\n\n" + _konusma_ozeti();
    bool acildi = false;
    bool yenile = false;
    std::exception_ptr hata;
    const auto acilis = std::chrono::steady_clock::now();
    try {
      co_await saglayici::baglantida(*saglayici_, std::move(bu), [&]() -> boost::asio::awaitable<void> {
        acildi = true;
        olay_geldi_ = false;
        if (yenileme) {
          ++yenilemeler_;
          gunluk().info("Sağlayıcı bağlantısı yenilendi ({})", devam ? "kaldığı yerden" : "konuşmanın özetiyle");
          co_await _bildir(BaglantiYenilendi{});
        } else {
          gunluk().info("Oturum açıldı ({}, sağlayıcı: {}, temsilci: {})", baglam_->kaynak(), saglayici_->ad(),
                        temsilci_.ad);
        }
        co_await _bekleyen_sesi_gonder();
        yenile = co_await _olaylari_isle();
      });
    } catch (...) {
      hata = std::current_exception();
    }
    bagli_ = false;
    if (kapandi_ || (hata && iptal_mi(hata))) {
      if (hata) std::rethrow_exception(hata);
      co_return;
    }
    if (acildi) {
      if (hata) yenile = saglayici_->yenilenebilir();
      if (!yenile) {
        if (hata) std::rethrow_exception(hata);
        co_return;
      }
      // A connection that ends before it did anything counts as a failed attempt, so a service that
      // accepts and drops at once cannot keep the session reconnecting for ever.
      const bool saglam = olay_geldi_ || std::chrono::steady_clock::now() - acilis >= y.saglam_sure;
      basarisiz = saglam ? 0 : basarisiz + 1;
      gunluk().info("Sağlayıcı bağlantısı bitti ({}); konuşma yeni bağlantıyla sürüyor.",
                    hata ? hata_metni(hata) : std::string("kapandı"));
    } else {
      // The first connection failing ends the session at once, as before there was a conversation.
      if (!yenileme) std::rethrow_exception(hata);
      if (devam) {
        // Long conversations can have their resumption refused; a fresh start is the way on.
        gunluk().warn("Kaldığı yerden devam reddedildi ({}); konuşmanın özetiyle yeni bağlantı açılıyor.",
                      hata_metni(hata));
        saglayici_->devami_unut();
        continue;
      }
      gunluk().warn("Yeni bağlantı açılamadı ({}/{}): {}", basarisiz + 1, y.bekleme.size(), hata_metni(hata));
      ++basarisiz;
    }
    if (basarisiz >= y.bekleme.size()) {
      gunluk().error("Bağlantı {} denemede yenilenemedi.", basarisiz);
      if (hata) std::rethrow_exception(hata);
      _sebep("hata");
      _durdur();
      co_return;
    }
    yenileme = true;
    if (const auto bekle = y.bekleme[basarisiz]; bekle.count() > 0) {
      boost::asio::steady_timer t(ex, bekle);
      co_await t.async_wait(boost::asio::use_awaitable);
    }
  }
}

void CanliOturum::_sesi_beklet(saglayici::Pcm pcm) {
  bekleyen_bayt_ += pcm.size();
  bekleyen_ses_.push_back(std::move(pcm));
  while (bekleyen_bayt_ > bag_.yenileme.bekleyen_ses_siniri && !bekleyen_ses_.empty()) {
    bekleyen_bayt_ -= bekleyen_ses_.front().size();
    dusen_bayt_ += bekleyen_ses_.front().size();
    bekleyen_ses_.pop_front();
  }
}

boost::asio::awaitable<void> CanliOturum::_bekleyen_sesi_gonder() {
  if (dusen_bayt_ > 0) {
    gunluk().info("Bağlantı beklenirken mikrofonun en eski {} ms sesi bırakıldı.", dusen_bayt_ * 1000 / (MIKROFON_HZ * 2));
    dusen_bayt_ = 0;
  }
  // What the microphone keeps meanwhile joins the end of the queue, so the order holds.
  while (!bekleyen_ses_.empty()) {
    auto pcm = std::move(bekleyen_ses_.front());
    bekleyen_ses_.pop_front();
    bekleyen_bayt_ -= pcm.size();
    co_await _sesi_gonder(pcm);
  }
  bagli_ = true;
}

boost::asio::awaitable<void> CanliOturum::_sesi_gonder(const saglayici::Pcm& pcm) {
  const int hedef = saglayici_->giris_hz();
  if (hedef == MIKROFON_HZ) {
    co_await saglayici_->ses_gonder(pcm);
  } else {
    co_await saglayici_->ses_gonder(oran::cevir(pcm, MIKROFON_HZ, hedef));
  }
}

std::string CanliOturum::_konusma_ozeti() const {
  const auto& y = bag_.yenileme;
  constexpr std::size_t SATIR_SINIRI = 400;  // code points; one long line must not crowd out the rest
  const auto satirlar = dokum_.son(y.ozet_satiri);
  std::vector<std::string> secilen;
  std::size_t toplam = 0;
  for (auto it = satirlar.rbegin(); it != satirlar.rend(); ++it) {
    std::string satir = metin::uzunluk(*it) > SATIR_SINIRI ? metin::bas(*it, SATIR_SINIRI) + "…" : *it;
    if (toplam + satir.size() + 1 > y.ozet_bayti) break;
    toplam += satir.size() + 1;
    secilen.push_back(std::move(satir));
  }
  std::string ozet =
      "Bağlantı yenilendi ama konuşma sürüyor: kullanıcıyı yeniden selamlama, kendini tanıtma; kaldığın yerden "
      "devam et.";
  if (secilen.empty()) return ozet;
  ozet += " Konuşmanın son kısmı:";
  for (auto it = secilen.rbegin(); it != secilen.rend(); ++it) ozet += "\n" + *it;
  return ozet;
}

KapanisNedeni CanliOturum::_kapanis_nedeni() const {
  if (baglam_->ekstra("temsilci_degisti")) return KapanisNedeni::temsilci_degisti;
  return kapanma_sebebi() == "hata" ? KapanisNedeni::hata : KapanisNedeni::istekle;
}

void CanliOturum::_hatayi_kaydet(std::exception_ptr hata) {
  const auto planli = [](const std::exception_ptr& e) {
    const std::string m = hata_metni(e);
    return m.find("GoAway") != std::string::npos || m.find("1008") != std::string::npos;
  };
  const std::string metin = hata_metni(hata);
  // When the service ends the conversation as planned, the microphone's send can fail before the
  // event task reads the close: the planned end may sit in any task's error, not only the first.
  bool planli_son = planli(hata);
  for (const auto& e : gorev_hatalari_) planli_son = planli_son || (!iptal_mi(e) && planli(e));
  if (planli_son) {
    gunluk().info("Oturum süresi doldu (GoAway); yeniden bağlanılacak.");
  } else {
    gunluk().error("Oturum hatası: {}", metin);
  }
  _sebep("hata");
}

boost::asio::awaitable<void> CanliOturum::_gorevler(saglayici::OturumAyari ayar) {
  auto ex = co_await boost::asio::this_coro::executor;
  {
    std::lock_guard k(kilit_);
    durdurma_ = std::make_shared<Durdurma>(ex);
  }
  if (kapandi_) co_return;
  // Both tasks race the stop request: a stop from a tool, the end of the input or a closed
  // provider wakes the group at once instead of waiting for the next event or chunk.
  auto sonuc = co_await (_iki_gorev(std::move(ayar)) || _durdurulunca());
  {
    std::lock_guard k(kilit_);
    durdurma_.reset();
  }
  if (sonuc.index() == 0) {
    gorev_hatalari_ = std::move(std::get<0>(sonuc));
    if (!gorev_hatalari_.empty()) std::rethrow_exception(gorev_hatalari_.front());
  }
}

boost::asio::awaitable<std::vector<std::exception_ptr>> CanliOturum::_iki_gorev(saglayici::OturumAyari ayar) {
  // Never throws: "||" would otherwise wait on for the stop request after a failure. Not "&&":
  // when one task fails it cancels the other and throws multiple_exceptions holding the first
  // task's error, which is often just that cancellation, so the real error (its "1008") was lost.
  auto ex = co_await boost::asio::this_coro::executor;
  try {
    auto [sira, h0, h1] = co_await boost::asio::experimental::make_parallel_group(
                              boost::asio::co_spawn(ex, _mikrofonu_aktar(), boost::asio::deferred),
                              boost::asio::co_spawn(ex, _baglantilar(std::move(ayar)), boost::asio::deferred))
                              .async_wait(boost::asio::experimental::wait_for_one_error(), boost::asio::use_awaitable);
    const std::exception_ptr hatalar[] = {h0, h1};
    // In the order they failed: the first holds the cause, a later one is usually the
    // cancellation it caused.
    std::vector<std::exception_ptr> sirali;
    for (auto i : sira) {
      if (hatalar[i]) sirali.push_back(hatalar[i]);
    }
    co_return sirali;
  } catch (...) {
    co_return std::vector<std::exception_ptr>{std::current_exception()};
  }
}

boost::asio::awaitable<void> CanliOturum::_durdurulunca() {
  std::shared_ptr<Durdurma> d;
  {
    std::lock_guard k(kilit_);
    d = durdurma_;
  }
  for (;;) {
    boost::system::error_code hk;
    co_await d->zamanlayici.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, hk));
    // Cancelled from outside: not a stop request, let the outer cancellation decide.
    auto durum = co_await boost::asio::this_coro::cancellation_state;
    if (!kapandi_ || durum.cancelled() != boost::asio::cancellation_type::none) {
      throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
    // The step in progress finishes first, so a tool that asked to stop still has its result
    // logged and sent; the event task wakes this wait again when the step is done.
    if (!adim_suruyor_) co_return;
    d->zamanlayici.expires_at(boost::asio::steady_timer::time_point::max());
  }
}

void CanliOturum::_adim_bitti() {
  std::shared_ptr<Durdurma> d;
  {
    std::lock_guard k(kilit_);
    d = durdurma_;
  }
  if (d) d->zamanlayici.cancel();
}

boost::asio::awaitable<void> CanliOturum::_mikrofonu_aktar() {
  while (!kapandi_) {
    auto parca = co_await tasima_->al();
    if (!parca) {
      // Nobody can speak into this session any more: end it rather than keep a paid connection
      // open for a transport that is gone.
      gunluk().info("Ses girişi bitti; oturum kapatılıyor.");
      _durdur();
      co_return;
    }
    if (dinleme_kapali_ && dinleme_kapali_->load()) continue;
    tur_gecikmesi_.kullanici_sesi(*parca);
    // Between the end of a connection and the session noticing it a send would be dropped.
    if (!bagli_ || !saglayici_->baglanti_acik()) {
      _sesi_beklet(std::move(*parca));
      continue;
    }
    try {
      co_await _sesi_gonder(*parca);  // the chunk stays ours for the queue below
    } catch (...) {
      // A connection a new one can replace: the chunk waits for it; the event task sees the end.
      if (iptal_mi(std::current_exception()) || !saglayici_->yenilenebilir()) throw;
      bagli_ = false;
      _sesi_beklet(std::move(*parca));
    }
  }
}

boost::asio::awaitable<bool> CanliOturum::_olaylari_isle() {
  for (;;) {
    auto olay = co_await saglayici_->sonraki_olay();
    if (!olay) {
      // The model is gone: end the session instead of keeping the microphone open for nobody.
      gunluk().info("Sağlayıcının olayları bitti; oturum kapatılıyor.");
      _durdur();
      co_return false;
    }
    if (kapandi_) co_return false;
    if (auto* k = std::get_if<saglayici::Kapandi>(&*olay); k && saglayici_->yenilenebilir()) {
      gunluk().info("Sağlayıcı bağlantıyı kapattı: {}", k->sebep);
      co_return true;
    }
    olay_geldi_ = true;
    adim_suruyor_ = true;
    co_await _olayi_isle(std::move(*olay));
    adim_suruyor_ = false;
    // A stop requested during the step (a tool asking to end the session) takes effect now.
    if (kapandi_) _adim_bitti();
  }
}

boost::asio::awaitable<void> CanliOturum::_olayi_isle(saglayici::Olay olay) {
  // The assistant's first speech or transcript after a call was held is where the user's answer
  // to it can begin: anything the user said before (often the request itself, transcribed late)
  // must not approve it. Both providers and every transport deliver speech through these events.
  if (auto* ses = std::get_if<saglayici::SesParcasi>(&olay)) {
    if (!ses->pcm.empty()) {
      baglam_->asistan_konustu();
      tur_gecikmesi_.model_sesi();
    }
    co_await tasima_->gonder(std::move(ses->pcm));
  } else if (auto* soz = std::get_if<saglayici::KullaniciSozu>(&olay)) {
    co_await _kullanici_sozu(std::move(*soz));
  } else if (auto* asistan = std::get_if<saglayici::AsistanSozu>(&olay)) {
    if (!metin::kirp(kontrol_etiketlerini_sil(asistan->metin)).empty()) baglam_->asistan_konustu();
    co_await _soz_yaz(false, temsilci_.ad, asistan->metin);
  } else if (std::holds_alternative<saglayici::Kesildi>(olay)) {
    if (!bag_.ayarlar->sozunu_kesme) co_await tasima_->temizle();
  } else if (auto* cagri = std::get_if<saglayici::AracCagrisi>(&olay)) {
    co_await _araci_calistir(std::move(*cagri));
  } else if (auto* kapandi = std::get_if<saglayici::Kapandi>(&olay)) {
    gunluk().info("Sağlayıcı bağlantıyı kapattı: {}", kapandi->sebep);
    _sebep("hata");
    _durdur();
  }
}

bool CanliOturum::_konusmaci_sahip_mi(const saglayici::KullaniciSozu& soz, std::string_view temiz) {
  if (!bag_.ayarlar->sadece_sahibini_dinle || !soz.konusmaci || soz.konusmaci->empty()) return true;
  const std::string& etiket = *soz.konusmaci;
  auto sahip = baglam_->sahip_etiketi();
  if (!sahip) {
    baglam_->sahip_etiketi_ayarla(etiket);
    gunluk().info("Konuşmacı kilitlendi: {}", etiket);
    return true;
  }
  if (*sahip == etiket) return true;
  gunluk().info("Başka konuşmacı ({}) yok sayıldı: {}", etiket, tirnakli(metin::bas(temiz, 60)));
  return false;
}

boost::asio::awaitable<void> CanliOturum::_kullanici_sozu(saglayici::KullaniciSozu soz) {
  std::string temiz = metin::kirp(soz.metin);
  if (!_konusmaci_sahip_mi(soz, temiz)) {
    co_await tasima_->temizle();
    co_return;
  }
  baglam_->kullanici_konustu(soz.metin);
  co_await _soz_yaz(true, "Sen", soz.metin);
  if (durdurma_sozcukleri().iceriyor(soz.metin)) {
    gunluk().info("Durdurma sözcüğü duyuldu: {} — ses kesiliyor", tirnakli(temiz));
    co_await tasima_->temizle();
  }
}

std::string CanliOturum::_gorunen_arac(const std::string& ad) const {
  // A call that will only be held shows as its card instead, and dropping one is instant. Approving
  // shows as the check itself: whether the held tool then runs is known only afterwards.
  if (ad == "iptal_et") return {};
  auto tanim = bag_.defter->tanim(ad);
  if (!tanim || bag_.defter->_onay_gerekli_mi(*tanim, baglam_.get(), bag_.ayarlar->yerelde_de_onay)) return {};
  return ad;
}

boost::asio::awaitable<void> CanliOturum::_araci_calistir(saglayici::AracCagrisi cagri) {
  gunluk().info("Araç: {}({})", cagri.ad, json::sikisik(cagri.argumanlar));
  const auto once = baglam_->bekleyen();
  const std::string gorunen = _gorunen_arac(cagri.ad);
  if (!gorunen.empty()) co_await _bildir(AracEtkinligi{gorunen});
  Json sonuc = co_await bag_.defter->calistir(cagri.ad, cagri.argumanlar, baglam_, bag_.ayarlar->yerelde_de_onay);
  if (!gorunen.empty()) co_await _bildir(AracEtkinligi{});
  // Before the model has the result, so the card is up before the summary is spoken.
  co_await _islem_degisti(once);
  gunluk().info("Araç sonucu: {}", metin::bas(json::sikisik(sonuc), 300));
  co_await saglayici_->arac_yaniti(cagri.cagri_id, cagri.ad, std::move(sonuc));
}

boost::asio::awaitable<void> CanliOturum::_islem_degisti(const std::optional<BekleyenIslem>& once) {
  const auto simdi = baglam_->bekleyen();
  if (once && simdi && once->kod == simdi->kod) co_return;
  // One that was replaced has no end of its own: the new card takes its place.
  if (once) {
    if (auto son = baglam_->islem_sonu(once->kod)) co_await _bildir(IslemDurumu{.durum = *son, .no = islem_no_});
  }
  if (simdi) {
    co_await _bildir(IslemDurumu{.durum = IslemDurumu::Durum::bekliyor,
                                 .no = ++islem_no_,
                                 .ozet = simdi->ozet,
                                 .kalan_sn = bag_.defter->kalan_sure(*simdi)});
  }
}

boost::asio::awaitable<void> CanliOturum::_soz_yaz(bool kullanici, std::string_view kim, std::string_view metin) {
  std::string temiz = dokum_.yaz(kim, metin);
  if (!temiz.empty()) co_await _bildir(Altyazi{kullanici, std::string(kim), std::move(temiz)});
}

boost::asio::awaitable<void> CanliOturum::_bildir(OturumBildirimi bildirim) {
  if (bag_.gozlemci) bag_.gozlemci(bildirim);
  co_await tasima_->bildir(std::move(bildirim));
}

}  // namespace ostrevo
