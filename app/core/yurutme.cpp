#include "app/core/yurutme.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <optional>

#include "app/ortak/havuz.h"

namespace ostrevo {

namespace {

// Meeting point of the waiter (loop thread) and the work (pool thread or another task). Shared
// ownership keeps it valid for work that outlives the wait; once the waiter has gone, the work's
// outcome is dropped and the loop is never touched again.
class Bulusma : public std::enable_shared_from_this<Bulusma> {
 public:
  Bulusma(asio::any_io_executor dongu, asio::steady_timer* uyandirici)
      : dongu_(std::move(dongu)), kapi_(donus_kapisi(dongu_)), uyandirici_(uyandirici) {}

  // Any thread. A tool that ends after its loop has gone posts nothing.
  void teslim(YurutmeCiktisi cikti) {
    std::lock_guard kilit(kilit_);
    if (terk_) return;
    cikti_ = std::move(cikti);
    donguye_gonder(*kapi_, dongu_, [self = shared_from_this()] { self->uyandir(); });
  }

  const asio::any_io_executor& dongu() const { return dongu_; }

  // Loop thread, after the wait.
  std::optional<YurutmeCiktisi> al() {
    std::lock_guard kilit(kilit_);
    return std::move(cikti_);
  }

  // Loop thread, when the waiter leaves for any reason.
  void terk_et() {
    {
      std::lock_guard kilit(kilit_);
      terk_ = true;
      uyandirici_ = nullptr;
    }
    if (gorev_suruyor_) {
      gorev_suruyor_ = false;
      iptal_.emit(asio::cancellation_type::terminal);
    }
  }

  // For an asynchronous tool, all on the loop thread.
  asio::cancellation_slot gorev_yuvasi() {
    gorev_suruyor_ = true;
    return iptal_.slot();
  }
  void gorev_bitti() { gorev_suruyor_ = false; }

 private:
  void uyandir() {
    std::lock_guard kilit(kilit_);
    // Moving the expiry into the past also wakes a wait that has not started yet.
    if (uyandirici_) uyandirici_->expires_at(asio::steady_timer::time_point::min());
  }

  asio::any_io_executor dongu_;
  std::shared_ptr<DonusKapisi> kapi_;
  std::mutex kilit_;
  bool terk_ = false;
  std::optional<YurutmeCiktisi> cikti_;
  asio::steady_timer* uyandirici_;
  asio::cancellation_signal iptal_;
  bool gorev_suruyor_ = false;
};

struct TerkEt {
  std::shared_ptr<Bulusma> b;
  ~TerkEt() { b->terk_et(); }
};

YurutmeCiktisi hata_ciktisi(std::exception_ptr e) {
  YurutmeCiktisi c;
  c.hata = std::move(e);
  return c;
}

YurutmeCiktisi deger_ciktisi(Json j) {
  YurutmeCiktisi c;
  c.deger = std::move(j);
  return c;
}

}  // namespace

asio::awaitable<YurutmeCiktisi> sinirli_yurut(std::shared_ptr<const AracTanimi> tanim,
                                              std::shared_ptr<const AracIstegi> istek,
                                              std::chrono::milliseconds sinir) {
  auto dongu = co_await asio::this_coro::executor;
  asio::steady_timer saat(dongu, sinir);
  auto b = std::make_shared<Bulusma>(dongu, &saat);
  TerkEt terk{b};

  if (const auto* fonk = std::get_if<SenkronArac>(&tanim->fonk)) {
    asio::post(isci_havuzu(), [b, tanim, istek, fonk] {
      YurutmeCiktisi c;
      try {
        c = deger_ciktisi((*fonk)(*istek));
      } catch (...) {
        c = hata_ciktisi(std::current_exception());
      }
      b->teslim(std::move(c));
    });
  } else {
    auto gorev = [tanim, istek]() -> asio::awaitable<Json> {
      const auto& f = std::get<AsenkronArac>(tanim->fonk);
      Json j = co_await f(*istek);
      co_return j;
    };
    asio::co_spawn(dongu, std::move(gorev),
                   asio::bind_cancellation_slot(b->gorev_yuvasi(), [b](std::exception_ptr e, Json j) {
                     b->gorev_bitti();
                     b->teslim(e ? hata_ciktisi(e) : deger_ciktisi(std::move(j)));
                     // The task is still unwinding while this runs and its cancellation state
                     // lives in our signal: release the signal only after it has finished.
                     asio::post(b->dongu(), [b] {});
                   }));
  }

  boost::system::error_code ec;
  co_await saat.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  asio::cancellation_state durum = co_await asio::this_coro::cancellation_state;
  if (durum.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
  std::optional<YurutmeCiktisi> cikti = b->al();
  if (!cikti) {
    YurutmeCiktisi zaman_asimi;
    zaman_asimi.zaman_asimi = true;
    co_return zaman_asimi;
  }
  co_return std::move(*cikti);
}

}  // namespace ostrevo
