// A wake-up point for coroutines that share one single-threaded executor. A waiter checks its
// condition and, if it does not hold yet, waits here; nothing can run between the check and the
// wait, so no wake-up is lost. Used by both WebSocket layers (provider and phone) and the fakes.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <cstdint>
#include <list>
#include <optional>

namespace ostrevo {

namespace asio = boost::asio;

class Kosul {
 public:
  using Saat = std::chrono::steady_clock;

  // true when woken by uyandir(), false when the deadline passed first. A waiter whose coroutine
  // is cancelled gets operation_aborted.
  asio::awaitable<bool> bekle(Saat::time_point son = Saat::time_point::max()) {
    const auto nesil = nesil_;
    boost::system::error_code ec;
    if (son == Saat::time_point::max()) {
      // Waits without a deadline (the hot ones: a reader waiting for the next message) share one
      // timer that never expires, made once.
      if (!ortak_) ortak_.emplace(co_await asio::this_coro::executor, Saat::time_point::max());
      ++ortak_bekleyen_;
      co_await ortak_->async_wait(asio::redirect_error(asio::use_awaitable, ec));
      --ortak_bekleyen_;
    } else {
      asio::steady_timer zamanlayici(co_await asio::this_coro::executor, son);
      Kayit kayit(sureliler_, sureliler_.insert(sureliler_.end(), &zamanlayici));
      co_await zamanlayici.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (nesil_ != nesil) co_return true;
    if (ec == asio::error::operation_aborted) {
      throw boost::system::system_error(asio::error::operation_aborted, "bekle");
    }
    co_return false;
  }

  // Wakes every current waiter. Free when nobody waits: a timer cancel takes the reactor's lock, and
  // once a single send had to wait for the write lock, every later release would pay for one.
  void uyandir() {
    ++nesil_;
    if (ortak_bekleyen_ > 0) ortak_->cancel();
    for (auto* t : sureliler_) t->cancel();
  }

 private:
  // Takes a timed waiter off the list however its coroutine leaves the wait.
  struct Kayit {
    std::list<asio::steady_timer*>& liste;
    std::list<asio::steady_timer*>::iterator it;
    Kayit(std::list<asio::steady_timer*>& l, std::list<asio::steady_timer*>::iterator i) : liste(l), it(i) {}
    ~Kayit() { liste.erase(it); }
    Kayit(const Kayit&) = delete;
    Kayit& operator=(const Kayit&) = delete;
  };

  std::uint64_t nesil_ = 0;  // how many times uyandir() ran: a waiter that sees it move was woken
  std::optional<asio::steady_timer> ortak_;
  std::size_t ortak_bekleyen_ = 0;  // waits on ortak_, including those woken but not yet resumed
  std::list<asio::steady_timer*> sureliler_;
};

}  // namespace ostrevo
