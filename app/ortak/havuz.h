// The worker pools and the few coroutine helpers every async module shares. Blocking work (network
// calls, processes, device reads, sleeps) never runs on the loop thread: it is awaited through
// havuzda(), which resumes the caller on its own executor.
//
// Two pools, so that slow network calls never starve short work. Distillation, summaries,
// embeddings and memory-server uploads after a session may each wait a minute on a service that
// hangs; if they shared one pool with tools and short work, a handful of ended sessions would hold
// every thread and a new session's start-up (its memory reads, its archive record) would queue
// behind them. So they run on a pool of their own, and everything else (tools, file work, the
// memory reads of a start-up) on the other.
//
// A wait on either pool can be left: when the waiting coroutine is cancelled, or, for slow work,
// when the loop's shutdown grace period has run out (kapanisi_baslat). The job then runs on to its
// end on its thread, owning what it touches, and its result is dropped. A job never posts back to
// a loop that has been destroyed.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace boost::asio {
class thread_pool;
}

namespace ostrevo {

namespace asio = boost::asio;

// Tools and short blocking work: 16 threads, as tools may block for a minute.
asio::thread_pool& isci_havuzu();
// Slow calls to the model and the memory server after a session.
asio::thread_pool& yavas_havuz();

enum class IsTuru { kisa, yavas };

// Slow work left behind because the loop's shutdown grace period ran out.
struct IsBirakildi : std::runtime_error {
  IsBirakildi();
};
bool birakildi_mi(const std::exception_ptr& e);

// Starts the shutdown of the loop behind ex (any thread): slow work awaited on that loop gets
// `pay` more, then its waiters leave it with IsBirakildi; slow work asked for after that does not
// run at all. A second call can only bring the moment closer.
void kapanisi_baslat(const asio::any_io_executor& ex, std::chrono::milliseconds pay);

// The way back from another thread to a loop. It closes when the loop is being destroyed, and
// nothing is posted after that.
class DonusKapisi;
// Call it while the loop surely lives (on its thread).
std::shared_ptr<DonusKapisi> donus_kapisi(const asio::any_io_executor& ex);
// Posts f to ex, whose context must be the gate's loop; false (and f dropped) once it has closed.
bool donguye_gonder(DonusKapisi& kapi, const asio::any_io_executor& ex, std::function<void()> f);

// Before the process exits: ends the HTTP requests in flight, stops both pools and gives running
// jobs up to `bekleme` to end. If one is still running then (a tool that blocks), the process ends
// at once with `kod` after flushing the logs, instead of joining it; otherwise `kod` is returned
// and the exit goes on normally.
int havuzlari_bitir(int kod, std::chrono::milliseconds bekleme = std::chrono::milliseconds(1500));

namespace detay {

// Runs `is` on the pool of that kind and waits for it on the caller's loop. Throws
// operation_aborted when the caller is cancelled and IsBirakildi when slow work is dropped.
asio::awaitable<void> bekle(IsTuru tur, std::function<void()> is);

template <typename R>
struct Kutu {
  std::optional<R> deger;
  std::exception_ptr hata;
  template <typename F>
  void doldur(F& f) {
    try {
      deger.emplace(f());
    } catch (...) {
      hata = std::current_exception();
    }
  }
  R al() {
    if (hata) std::rethrow_exception(hata);
    return std::move(*deger);
  }
};

template <>
struct Kutu<void> {
  std::exception_ptr hata;
  template <typename F>
  void doldur(F& f) {
    try {
      f();
    } catch (...) {
      hata = std::current_exception();
    }
  }
  void al() {
    if (hata) std::rethrow_exception(hata);
  }
};

}  // namespace detay

// Runs f() on the pool of that kind and returns its result (or rethrows its exception) on the
// caller's executor. f must own what it touches: the wait may be left while it runs.
template <typename F>
asio::awaitable<std::invoke_result_t<F&>> havuzda(F f, IsTuru tur = IsTuru::kisa) {
  using R = std::invoke_result_t<F&>;
  auto kutu = std::make_shared<detay::Kutu<R>>();
  auto is = [kutu, f = std::make_shared<F>(std::move(f))] { kutu->doldur(*f); };
  co_await detay::bekle(tur, std::move(is));
  co_return kutu->al();
}

template <typename F>
asio::awaitable<std::invoke_result_t<F&>> yavas_havuzda(F f) {
  return havuzda(std::move(f), IsTuru::yavas);
}

// The text of an escaped exception ("bilinmeyen hata" for a non-standard one), made safe for a
// log line (metin::gunluk_icin): exception texts often carry what a peer or the model sent.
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
