// The worker pool and the few coroutine helpers every async module shares. Blocking work (network
// calls, processes, device reads, sleeps) never runs on the loop thread: it is awaited through
// havuzda(), which resumes the caller on its own executor.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string>
#include <type_traits>
#include <utility>

namespace ostrevo {

namespace asio = boost::asio;

// Process-wide pool of 16 threads: tools may block for a minute, so it is generous.
asio::thread_pool& isci_havuzu();

// Runs f() on the worker pool and returns its result (or rethrows its exception) on the caller's
// executor.
template <typename F>
asio::awaitable<std::invoke_result_t<F&>> havuzda(F f) {
  using R = std::invoke_result_t<F&>;
  auto is = [f = std::move(f)]() mutable -> asio::awaitable<R> { co_return f(); };
  co_return co_await asio::co_spawn(isci_havuzu(), std::move(is), asio::use_awaitable);
}

// The text of an escaped exception ("bilinmeyen hata" for a non-standard one).
std::string hata_metni(const std::exception_ptr& e);
// Whether the exception is an Asio cancellation (operation_aborted).
bool iptal_mi(const std::exception_ptr& e);

// Completion handler for co_spawn that logs an escaped exception on the given logger instead of
// letting it vanish (a bare `detached` would).
struct HataGunlugu {
  std::string gorev;
  std::string gunluk = "run";
  void operator()(std::exception_ptr e) const;
};

}  // namespace ostrevo
