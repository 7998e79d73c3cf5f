// A queue one coroutine waits on, for scripted fakes. Push on the loop's thread (or while the loop
// is not running); a waiting al() wakes, a cancelled one with nothing ready throws operation_aborted.
#pragma once

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>

namespace ostrevo::test {

template <typename T>
class BekleyenSira {
 public:
  void ekle(T t) {
    sira_.push_back(std::move(t));
    uyandir();
  }
  // Once drained, al() gives nullopt.
  void bitir() {
    bitti_ = true;
    uyandir();
  }
  // Once drained, al() throws this text.
  void hata_ver(std::string metin) {
    hata_ = std::move(metin);
    uyandir();
  }
  bool bitti() const { return bitti_; }
  std::size_t boyut() const { return sira_.size(); }

  boost::asio::awaitable<std::optional<T>> al() {
    namespace asio = boost::asio;
    for (;;) {
      if (!sira_.empty()) {
        T t = std::move(sira_.front());
        sira_.pop_front();
        co_return t;
      }
      if (hata_) throw std::runtime_error(*hata_);
      if (bitti_) co_return std::nullopt;
      // Only a wait with nothing ready is cancelled: like a socket read that completed before the
      // cancellation came, what arrived meanwhile is still delivered.
      auto durum = co_await asio::this_coro::cancellation_state;
      if (durum.cancelled() != asio::cancellation_type::none) {
        throw boost::system::system_error(asio::error::operation_aborted);
      }
      if (!zamanlayici_) zamanlayici_.emplace(co_await asio::this_coro::executor);
      zamanlayici_->expires_at(asio::steady_timer::time_point::max());
      boost::system::error_code hk;
      bekliyor_ = true;
      co_await zamanlayici_->async_wait(asio::redirect_error(asio::use_awaitable, hk));
      bekliyor_ = false;
    }
  }

 private:
  void uyandir() {
    if (bekliyor_ && zamanlayici_) zamanlayici_->cancel();
  }

  std::deque<T> sira_;
  bool bitti_ = false;
  std::optional<std::string> hata_;
  bool bekliyor_ = false;
  std::optional<boost::asio::steady_timer> zamanlayici_;
};

}  // namespace ostrevo::test
