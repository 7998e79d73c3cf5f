#include "app/core/oturum.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/config/ayarlar.h"
#include "app/core/registry.h"
#include "app/hafiza/gunce.h"
#include "app/hafiza/gunce_yazici.h"
#include "app/hafiza/hafiza.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/metin.h"
#include "app/saglayici/hata_nedeni.h"
#include "app/saglayici/secim.h"

namespace ostrevo {

namespace {

spdlog::logger& gunluk() { return log("core.oturum"); }

}  // namespace

OturumBagimliliklari OturumBagimliliklari::varsayilan() {
  OturumBagimliliklari b;
  b.saglayici_yap = [] { return saglayici::olustur(); };
  b.defter = &ostrevo::defter();
  b.hafiza = hafiza::varsayilan_hafiza();
  b.temsilciler = &temsilci::surec_temsilcileri();
  b.ayarlar = &settings();
  b.prompt_yolu = yollar().base_dir / "app" / "core" / "prompt.txt";
  b.saat = zaman::sistem_saati();
  b.gunce_dizini = hafiza::gunce_dizini(b.hafiza->ayarlar().dizin);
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

boost::asio::awaitable<void> CanliOturum::_gunceyi_ac() {
  if (bag_.gunce_dizini.empty()) co_return;
  const Json baslik = hafiza::gunce::baslik(baglam_->oturum_id(), baglam_->kaynak(), basladi_, temsilci_.ad);
  try {
    gunce_ = co_await havuzda([dizin = bag_.gunce_dizini, baslik] { return hafiza::GunceYazici::ac(dizin, baslik); });
  } catch (const std::exception& e) {
    // The conversation goes on; only a crash would lose it now, as before journals.
    gunluk().warn("Konuşma günlüğü açılamadı: {}", e.what());
  }
}

void CanliOturum::_gunceye(const Json& satir) {
  if (gunce_) gunce_->ekle(satir);
}

std::string CanliOturum::kapanma_sebebi() const {
  std::lock_guard k(kilit_);
  return kapanma_sebebi_;
}

std::optional<OturumHatasi> CanliOturum::hata() const {
  std::lock_guard k(kilit_);
  return hata_;
}

void CanliOturum::_sebep(std::string sebep) {
  std::lock_guard k(kilit_);
  kapanma_sebebi_ = std::move(sebep);
}

void CanliOturum::_kapat_iste() {
  _sebep("istekle");
  _durdur();
}

boost::asio::awaitable<void> CanliOturum::calistir() {
  try {
    saglayici_ = bag_.saglayici_yap();
  } catch (const std::exception& e) {  // SaglayiciHatasi, or anything else that kept it from being made
    gunluk().error("Sağlayıcı kurulamadı: {}", metin::gunluk_icin(e.what()));
    std::lock_guard k(kilit_);
    hata_ = OturumHatasi{e.what(), true};
  }
  if (!saglayici_) {
    // A setting has to change first: the phone is told why and does not retry.
    _sebep("hata");
    if (auto h = this->hata()) co_await _bildir(*h);
    co_await tasima_->bitir(KapanisNedeni::kalici_hata);
    co_return;
  }

  std::exception_ptr hata;
  try {
    co_await _gunceyi_ac();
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
    // The cause goes just before the close, so the screen can tell it from a passing drop.
    const auto neden = this->hata();
    if (neden && kapanma_sebebi() == "hata" && !baglam_->ekstra("temsilci_degisti")) co_await _bildir(*neden);
    co_await tasima_->bitir(_kapanis_nedeni());
  } catch (const std::exception& e) {
    gunluk().warn("Taşıma kapatılamadı: {}", metin::gunluk_icin(e.what()));
  }
  co_await _hafizaya_yaz();
  gunluk().info("Yanıt gecikmesi (kullanıcının son sesinden ilk yanıt sesine): {}", tur_gecikmesi_.ozet());
  gunluk().info("Oturum kapandı ({})", baglam_->kaynak());
  if (iptal || gec_iptal->load()) throw boost::system::system_error(boost::asio::error::operation_aborted);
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
  if (kapanma_sebebi() != "hata") return KapanisNedeni::istekle;
  const auto h = hata();
  return h && h->kalici ? KapanisNedeni::kalici_hata : KapanisNedeni::hata;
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
  // A policy close (1008) is also how the service refuses a model it does not know: the cause
  // decides, not the code.
  const std::string ad = bag_.ayarlar ? metin::kucult(metin::kirp(bag_.ayarlar->saglayici)) : std::string();
  auto neden = saglayici::hata_nedeni(metin, ad);
  if (planli_son && !(neden && neden->kalici)) {
    gunluk().info("Oturum süresi doldu (GoAway); yeniden bağlanılacak.");
  } else {
    gunluk().error("Oturum hatası: {}", metin);
    if (neden) {
      std::lock_guard k(kilit_);
      hata_ = OturumHatasi{std::move(neden->metin), neden->kalici};
    }
  }
  _sebep("hata");
}

}  // namespace ostrevo
