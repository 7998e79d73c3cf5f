// The session's two tasks (the microphone and the provider's connections) and how a stop request
// ends them together.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/core/oturum.h"
#include "app/ortak/havuz.h"

namespace ostrevo {

using namespace boost::asio::experimental::awaitable_operators;

struct CanliOturum::Durdurma {
  explicit Durdurma(boost::asio::any_io_executor ex) : zamanlayici(ex, boost::asio::steady_timer::time_point::max()) {}
  boost::asio::steady_timer zamanlayici;
};

void CanliOturum::_durdur() {
  kapandi_ = true;
  std::shared_ptr<Durdurma> d;
  {
    std::lock_guard k(kilit_);
    d = durdurma_;
  }
  if (d) boost::asio::post(d->zamanlayici.get_executor(), [d] { d->zamanlayici.cancel(); });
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

}  // namespace ostrevo
