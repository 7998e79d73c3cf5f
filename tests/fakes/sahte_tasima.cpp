/*
 * Replaces the audio device with an input queue the test fills and records of what the session
 * does with the output. Once kapat() has run, reads give nothing and sends and notices are
 * dropped, while flushes and further closes are still counted. No lock guards this state.
 */
#include "tests/fakes/sahte_tasima.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "tests/fakes/bekleyen_sira.h"

namespace ostrevo::test {

struct SahteTasima::Ic {
  BekleyenSira<std::vector<std::uint8_t>> girdi;
};

SahteTasima::SahteTasima(std::string kaynak) : ic_(std::make_unique<Ic>()), kaynak_(std::move(kaynak)) {}
SahteTasima::~SahteTasima() = default;

void SahteTasima::ekle(std::vector<std::uint8_t> parca) { ic_->girdi.ekle(std::move(parca)); }
void SahteTasima::girdiyi_bitir() { ic_->girdi.bitir(); }
std::size_t SahteTasima::okunmamis() const { return ic_->girdi.boyut(); }

asio::awaitable<std::optional<std::vector<std::uint8_t>>> SahteTasima::al() {
  if (kapandi_) co_return std::nullopt;
  co_return co_await ic_->girdi.al();
}

asio::awaitable<void> SahteTasima::gonder(std::vector<std::uint8_t> pcm) {
  if (kapandi_ || pcm.empty()) co_return;
  // Both counters move even when recording is off; empty chunks and those after the close count
  // nowhere.
  ++gonder_sayisi_;
  ++kuyrukta_;
  if (kayit_tut_) gonderilen_.push_back(std::move(pcm));
  co_return;
}

asio::awaitable<void> SahteTasima::bildir(OturumBildirimi bildirim) {
  if (!kapandi_) bildirimler_.push_back(std::move(bildirim));
  co_return;
}

asio::awaitable<void> SahteTasima::bitir(KapanisNedeni neden) {
  // After the close a new reason is ignored, though kapat() still counts the call.
  if (!kapandi_) kapanis_nedeni_ = neden;
  co_await kapat();
}

asio::awaitable<void> SahteTasima::temizle() {
  ++temizle_sayisi_;
  kuyrukta_ = 0;
  co_return;
}

asio::awaitable<void> SahteTasima::kapat() {
  ++kapat_sayisi_;
  kapandi_ = true;
  // The closed mark and the end of the input both come before the wait, so a slow close already
  // turns away reads and sends made meanwhile.
  ic_->girdi.bitir();
  if (kapat_gecikme_ms_ > 0) {
    asio::steady_timer z(co_await asio::this_coro::executor, std::chrono::milliseconds(kapat_gecikme_ms_));
    boost::system::error_code hk;
    co_await z.async_wait(asio::redirect_error(asio::use_awaitable, hk));
  }
}

}  // namespace ostrevo::test
