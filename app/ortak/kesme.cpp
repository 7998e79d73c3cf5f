#include "app/ortak/kesme.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>

#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"

namespace ostrevo {

namespace asio = boost::asio;

struct Kesmeler::Ic {
  Ic(asio::io_context& i, std::chrono::milliseconds p, std::function<void()> d)
      : io(i), sinyaller(i, SIGINT, SIGTERM), pay(p), durdur(std::move(d)) {}

  void bekle() {
    sinyaller.async_wait([this](const boost::system::error_code& ec, int) {
      if (ec) return;  // stopped listening; `this` may be gone
      if (!kesildi) {
        kesildi = true;
        log("run").info("Kapatılıyor; oturumlar kayıtlarını yazıyor (yavaş işlere {} ms)", pay.count());
        kapanisi_baslat(io.get_executor(), pay);
        durdur();
        bekle();
      } else {
        acele = true;
        log("run").warn("İkinci kesme: beklemeden çıkılıyor");
        io.stop();
      }
    });
  }

  asio::io_context& io;
  asio::signal_set sinyaller;
  std::chrono::milliseconds pay;
  std::function<void()> durdur;
  bool kesildi = false;
  bool acele = false;
};

Kesmeler::Kesmeler(asio::io_context& io, std::chrono::milliseconds pay, std::function<void()> durdur)
    : ic_(std::make_unique<Ic>(io, pay, std::move(durdur))) {
  ic_->bekle();
}

Kesmeler::~Kesmeler() = default;

void Kesmeler::birak() {
  boost::system::error_code yoksay;
  ic_->sinyaller.cancel(yoksay);
}

bool Kesmeler::kesildi() const { return ic_->kesildi; }
bool Kesmeler::acele() const { return ic_->acele; }

}  // namespace ostrevo
