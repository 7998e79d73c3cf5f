// A wake-up point for coroutines that share one single-threaded executor. A waiter checks its
// condition and, if it does not hold yet, waits here; nothing can run between the check and the
// wait, so no wake-up is lost. Used by the WebSocket layer and the fakes.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <list>

namespace ostrevo::saglayici {

namespace asio = boost::asio;

class Kosul {
 public:
  using Saat = std::chrono::steady_clock;

  // true when woken by uyandir(), false when the deadline passed first. A waiter whose coroutine
  // is cancelled gets operation_aborted.
  asio::awaitable<bool> bekle(Saat::time_point son = Saat::time_point::max()) {
    asio::steady_timer zamanlayici(co_await asio::this_coro::executor, son);
    Bekleyen b{&zamanlayici};
    Kayit kayit(bekleyenler_, bekleyenler_.insert(bekleyenler_.end(), &b));
    boost::system::error_code ec;
    co_await zamanlayici.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (b.uyandi) co_return true;
    if (ec == asio::error::operation_aborted) {
      throw boost::system::system_error(asio::error::operation_aborted, "bekle");
    }
    co_return false;
  }

  // Wakes every current waiter.
  void uyandir() {
    for (auto* b : bekleyenler_) {
      b->uyandi = true;
      b->zamanlayici->cancel();
    }
  }

 private:
  struct Bekleyen {
    asio::steady_timer* zamanlayici;
    bool uyandi = false;
  };
  // Takes the waiter off the list however its coroutine leaves the wait.
  struct Kayit {
    std::list<Bekleyen*>& liste;
    std::list<Bekleyen*>::iterator it;
    Kayit(std::list<Bekleyen*>& l, std::list<Bekleyen*>::iterator i) : liste(l), it(i) {}
    ~Kayit() { liste.erase(it); }
    Kayit(const Kayit&) = delete;
    Kayit& operator=(const Kayit&) = delete;
  };

  std::list<Bekleyen*> bekleyenler_;
};

}  // namespace ostrevo::saglayici
