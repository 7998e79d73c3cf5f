// The session's traffic: the microphone to the provider, the provider's events, the user's words,
// tool calls and what the phone or the tray is told. Apart from the session's start, connections
// and end (oturum.cpp), so a change to either rebuilds quickly.
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/config/ayarlar.h"
#include "app/core/arac_gunlugu.h"
#include "app/core/oturum.h"
#include "app/core/registry.h"
#include "app/hafiza/gunce.h"
#include "app/hafiza/gunce_yazici.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/metin.h"

namespace ostrevo {

namespace {

spdlog::logger& gunluk() { return log("core.oturum"); }

const metin::SozcukKumesi& durdurma_sozcukleri() {
  static const metin::SozcukKumesi k({"sus", "sussana", "kapat", "kes", "dur", "durdur", "yeter", "bekle", "iptal"},
                                     metin::Sinir::bosluk);
  return k;
}

std::string tirnakli(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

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
  gunluk().info("Başka konuşmacı ({}) yok sayıldı", etiket);
  gunluk().debug("Yok sayılan söz: {}", tirnakli(metin::bas(temiz, 60)));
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
    gunluk().info("Durdurma sözcüğü duyuldu; ses kesiliyor");
    gunluk().debug("Durdurma sözcüğünün geçtiği söz: {}", tirnakli(temiz));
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
  const std::string ad = metin::gunluk_icin(cagri.ad, 60), kimlik = metin::gunluk_icin(cagri.cagri_id, 60);
  gunluk().info("Araç: {} (çağrı {}; {})", ad, kimlik, arac_gunlugu::arguman_boyutlari(cagri.argumanlar));
  gunluk().debug("Araç argümanları (çağrı {}): {}", kimlik, json::sikisik(cagri.argumanlar));
  const auto once = baglam_->bekleyen();
  const std::string gorunen = _gorunen_arac(cagri.ad);
  if (!gorunen.empty()) co_await _bildir(AracEtkinligi{gorunen});
  const auto bas = std::chrono::steady_clock::now();
  Json sonuc = co_await bag_.defter->calistir(cagri.ad, cagri.argumanlar, baglam_, bag_.ayarlar->yerelde_de_onay);
  const auto sure = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - bas);
  if (!gorunen.empty()) co_await _bildir(AracEtkinligi{});
  // Before the model has the result, so the card is up before the summary is spoken.
  co_await _islem_degisti(once);
  gunluk().info("Araç sonucu: {} (çağrı {}): {}, {} ms", ad, kimlik, arac_gunlugu::durum(sonuc), sure.count());
  gunluk().debug("Araç sonucu (çağrı {}): {}", kimlik, metin::bas(json::sikisik(sonuc), 300));
  if (gunce_) {
    _gunceye(hafiza::gunce::arac(cagri.ad, arac_gunlugu::durum(sonuc), bag_.saat()));
    if (auto ad = baglam_->ekstra("temsilci_degisti"); ad && ad->is_string()) {
      _gunceye(hafiza::gunce::temsilci(ad->get<std::string>(), bag_.saat()));
    }
    gunce_->esitle();
  }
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
  if (temiz.empty()) co_return;
  _gunceye(hafiza::gunce::soz(kim, temiz, bag_.saat()));
  // The other side speaks: the turn before has ended, and goes to the disk.
  if (gunce_ && !son_konusan_.empty() && son_konusan_ != kim) gunce_->esitle();
  son_konusan_ = kim;
  co_await _bildir(Altyazi{kullanici, std::string(kim), std::move(temiz)});
}

boost::asio::awaitable<void> CanliOturum::_bildir(OturumBildirimi bildirim) {
  if (bag_.gozlemci) bag_.gozlemci(bildirim);
  co_await tasima_->bildir(std::move(bildirim));
}

}  // namespace ostrevo
