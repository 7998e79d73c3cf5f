/*
 * Moves blocking jobs from coroutines onto two thread pools and brings each waiter back on its own
 * loop. bekle posts the job and sleeps on a timer; the pool thread marks the job done and posts a
 * timer cancel to the loop, and the woken coroutine reads the shared state to choose between
 * returning, throwing and waiting again. A loop has one gate, created on first use, which holds
 * its shutdown moment and refuses posts once the loop's destruction begins. havuzlari_bitir
 * belongs at the very end, as it stops both pools.
 */
#include "app/ortak/havuz.h"

#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "app/ortak/gunluk.h"
#include "app/ortak/http_istemci.h"
#include "app/ortak/metin.h"

namespace ostrevo {

using Saat = std::chrono::steady_clock;

namespace {

// Set by both pool accessors, so the exit path can tell whether a pool exists without creating
// one.
std::atomic<bool> havuz_var{false};

struct Bekleyen;

}  // namespace

// Per loop: the gate back to it, and the shutdown moment of its slow work.
class DonusKapisi {
 public:
  bool gonder(const asio::any_io_executor& ex, std::function<void()> f) {
    std::lock_guard k(m_);
    if (!acik_) return false;
    // Under the lock: the loop cannot start being destroyed while this post is under way.
    asio::post(ex, std::move(f));
    return true;
  }

  void kapat() {
    std::lock_guard k(m_);
    acik_ = false;
  }

  std::optional<Saat::time_point> son_an() {
    std::lock_guard k(m_);
    return son_an_;
  }

  bool suresi_doldu() {
    auto s = son_an();
    return s && Saat::now() >= *s;
  }

  void kaydet(const std::shared_ptr<Bekleyen>& b) {
    std::lock_guard k(m_);
    // Waiters are held weakly and the ended ones pruned at each registration, so the list does not
    // grow with every slow job.
    std::erase_if(yavaslar_, [](const std::weak_ptr<Bekleyen>& w) { return w.expired(); });
    yavaslar_.push_back(b);
  }

  // Returns the slow waiters to wake.
  std::vector<std::shared_ptr<Bekleyen>> son_an_koy(Saat::time_point an) {
    std::lock_guard k(m_);
    // With 5000 ms asked at second 0 the moment is 5.0; a call at second 2 with 1000 ms moves it
    // to 3.0, while one with 4000 ms would give 6.0 and changes nothing.
    if (!son_an_ || an < *son_an_) son_an_ = an;
    std::vector<std::shared_ptr<Bekleyen>> hepsi;
    for (auto& w : yavaslar_) {
      if (auto b = w.lock()) hepsi.push_back(std::move(b));
    }
    return hepsi;
  }

 private:
  std::mutex m_;
  bool acik_ = true;
  std::optional<Saat::time_point> son_an_;
  std::vector<std::weak_ptr<Bekleyen>> yavaslar_;
};

namespace {

// Owns the loop's gate and closes it at the start of the loop's destruction. Services are shut
// down newest first, so this runs before the scheduler drops its queued handlers.
class DonguServisi : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;
  explicit DonguServisi(asio::execution_context& c) : service(c), kapi(std::make_shared<DonusKapisi>()) {}
  void shutdown() override { kapi->kapat(); }
  std::shared_ptr<DonusKapisi> kapi;
};

asio::execution_context::id DonguServisi::id;

std::shared_ptr<DonusKapisi> kapisi(const asio::any_io_executor& ex) {
  return asio::use_service<DonguServisi>(asio::query(ex, asio::execution::context)).kapi;
}

// Meeting point of one waiting coroutine (loop thread) and its job (pool thread).
struct Bekleyen : std::enable_shared_from_this<Bekleyen> {
  Bekleyen(asio::any_io_executor e, std::shared_ptr<DonusKapisi> k) : ex(std::move(e)), kapi(std::move(k)) {}

  // Pool thread, when the job has run.
  void teslim() {
    {
      std::lock_guard k(m);
      bitti = true;
    }
    // Outside the block above, because durt locks m again and std::mutex is not recursive.
    durt();
  }

  // Any thread: the waiter should look at its state again.
  void durt() {
    std::lock_guard k(m);
    // Holding m keeps terk_et from running between the test and the post. The captured pointer
    // keeps the waiter alive until the handler runs; if the coroutine has left by then, uyandir
    // finds saat null.
    if (!terk) kapi->gonder(ex, [b = shared_from_this()] { b->uyandir(); });
  }

  bool bitti_mi() {
    std::lock_guard k(m);
    return bitti;
  }

  // Loop thread.
  void uyandir() {
    if (saat) saat->cancel();
  }
  void terk_et() {
    std::lock_guard k(m);
    terk = true;
    saat = nullptr;
  }

  asio::any_io_executor ex;
  std::shared_ptr<DonusKapisi> kapi;
  std::mutex m;
  bool bitti = false;
  bool terk = false;
  asio::steady_timer* saat = nullptr;
};

struct TerkEt {
  std::shared_ptr<Bekleyen> b;
  ~TerkEt() { b->terk_et(); }
};

}  // namespace

asio::thread_pool& isci_havuzu() {
  static asio::thread_pool havuz(16);
  havuz_var = true;
  return havuz;
}

asio::thread_pool& yavas_havuz() {
  static asio::thread_pool havuz(16);
  havuz_var = true;
  return havuz;
}

IsBirakildi::IsBirakildi() : std::runtime_error("kapanış payı doldu, iş bırakıldı") {}

bool birakildi_mi(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const IsBirakildi&) {
    return true;
  } catch (...) {
    return false;
  }
}

void kapanisi_baslat(const asio::any_io_executor& ex, std::chrono::milliseconds pay) {
  // The waiters are woken after son_an_koy has released the gate's lock: durt takes the waiter's
  // lock and then the gate's, so calling it under the gate's lock would deadlock.
  for (auto& b : kapisi(ex)->son_an_koy(Saat::now() + pay)) b->durt();
}

std::shared_ptr<DonusKapisi> donus_kapisi(const asio::any_io_executor& ex) { return kapisi(ex); }

bool donguye_gonder(DonusKapisi& kapi, const asio::any_io_executor& ex, std::function<void()> f) {
  return kapi.gonder(ex, std::move(f));
}

asio::awaitable<void> detay::bekle(IsTuru tur, std::function<void()> is) {
  const bool yavas = tur == IsTuru::yavas;
  auto ex = co_await asio::this_coro::executor;
  auto kapi = kapisi(ex);
  if (yavas && kapi->suresi_doldu()) throw IsBirakildi();

  // Never expires by itself: a short job's wait ends only by a cancel, while the loop below moves
  // a slow one's expiry to the shutdown moment.
  asio::steady_timer saat(ex, Saat::time_point::max());
  auto b = std::make_shared<Bekleyen>(ex, kapi);
  b->saat = &saat;
  // Declared after the timer and so destroyed before it, on every way out: the pointer to the
  // timer is cleared while the timer still exists.
  TerkEt terk{b};
  // Registered before son_an() is read below: an earlier kapanisi_baslat is seen there, a later
  // one finds this waiter in the list and wakes it.
  if (yavas) kapi->kaydet(b);
  asio::post(yavas ? yavas_havuz() : isci_havuzu(), [b, is = std::move(is)] {
    is();
    b->teslim();
  });

  for (;;) {
    if (yavas) {
      if (auto son = kapi->son_an()) saat.expires_at(*son);
    }
    boost::system::error_code ec;
    // Job end, shutdown, cancellation and expiry all end this wait, so ec is not consulted; the
    // checks below find the cause, and if none holds the wait starts again.
    co_await saat.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // Checked first, so a finished job keeps its result even if a cancellation or the deadline
    // arrives with it.
    if (b->bitti_mi()) co_return;
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
      throw boost::system::system_error(asio::error::operation_aborted);
    }
    if (yavas && kapi->suresi_doldu()) throw IsBirakildi();
  }
}

int havuzlari_bitir(int kod, std::chrono::milliseconds bekleme) {
  if (!havuz_var) return kod;
  istekleri_kes();
  auto& kisa = isci_havuzu();
  auto& yavas = yavas_havuz();
  kisa.stop();
  yavas.stop();
  std::promise<void> bitti;
  auto sonuc = bitti.get_future();
  // Joining has no time limit of its own, so a helper thread does it and the promise lets this
  // thread give up after `bekleme`.
  std::thread bekci([&kisa, &yavas, bitti = std::move(bitti)]() mutable {
    kisa.join();
    yavas.join();
    bitti.set_value();
  });
  if (sonuc.wait_for(bekleme) == std::future_status::ready) {
    bekci.join();
    return kod;
  }
  // A job is stuck (a tool in a process, a request libcurl has not let go yet): joining it could
  // hold the exit for a minute.
  log("run").warn("Bitmemiş işler bırakılıp çıkılıyor");
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Skips static destructors, which would join the stuck pool threads, and the destructor of the
  // still joinable bekci, which would call std::terminate. It flushes nothing either, hence the
  // flushes above.
  std::_Exit(kod);
}

std::string hata_metni(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& h) {
    return metin::gunluk_icin(h.what());
  } catch (...) {
    return "bilinmeyen hata";
  }
}

bool iptal_mi(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& h) {
    // Matches what bekle throws on cancellation; IsBirakildi is another type and gives false.
    return h.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

void HataGunlugu::operator()(std::exception_ptr e) const {
  // co_spawn passes a null pointer when the coroutine ended normally.
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& hata) {
    log(gunluk).error("{} beklenmedik biçimde bitti: {}", gorev, metin::gunluk_icin(hata.what()));
  } catch (...) {
    log(gunluk).error("{} beklenmedik biçimde bitti", gorev);
  }
}

}  // namespace ostrevo
