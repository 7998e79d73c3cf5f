// The session's connection to the provider: opening it, renewing it when the provider ends it on
// schedule, and the microphone audio held back meanwhile.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/audio/oran.h"
#include "app/config/ayarlar.h"
#include "app/core/oturum.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"

namespace ostrevo {

namespace {

spdlog::logger& gunluk() { return log("core.oturum"); }

}  // namespace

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

}  // namespace ostrevo
