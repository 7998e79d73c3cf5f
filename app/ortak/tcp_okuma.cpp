#include "app/ortak/tcp_okuma.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/version.hpp>

// The drained-socket wait uses the epoll reactor's operation interface, which Boost.Asio does not
// publish and changed in 1.82. Elsewhere (kqueue on macOS, other releases) the plain receive,
// which tries to read first and so spends a system call on a drained socket.
#if defined(BOOST_ASIO_HAS_EPOLL) && BOOST_VERSION >= 108100 && BOOST_VERSION < 108200
#define OSTREVO_REAKTOR_OKUMA 1
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/detail/reactor.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/recycling_allocator.hpp>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#endif

namespace ostrevo::tcp_okuma {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

#ifdef OSTREVO_REAKTOR_OKUMA

namespace {

namespace detail = asio::detail;

// The socket's descriptor and its entry in the reactor, which tcp::socket keeps to itself.
struct Erisim : tcp::socket {
  static auto& ic(tcp::socket& s) { return (s.*(&Erisim::impl_)).get_implementation(); }
};

// A receive the reactor runs when the socket is readable. With the kernel's count of what is left
// (TCP_INQ), one that leaves nothing reports the socket drained (done_and_exhausted): the reactor
// then queues the next receive until the next readiness event rather than trying it at once, and a
// readiness event that comes in between marks the socket ready again. The count is not zero while
// the peer's FIN waits behind the data, whose readiness event has already been used up. Without
// the count the next receive is tried at once, as Asio's own does.
template <class Handler>
class AlmaIslemi final : public detail::reactor_op {
 public:
  AlmaIslemi(int fd, bool kalan_bilinir, asio::mutable_buffer tampon, Handler h)
      : reactor_op(error_code(), &yap, &bitir),
        fd_(fd),
        kalan_bilinir_(kalan_bilinir),
        tampon_(tampon),
        h_(std::move(h)) {}

 private:
  static status yap(reactor_op* taban) {
    auto* o = static_cast<AlmaIslemi*>(taban);
    iovec parca{o->tampon_.data(), o->tampon_.size()};
    alignas(cmsghdr) char ek[CMSG_SPACE(sizeof(int))];
    msghdr m{};
    m.msg_iov = &parca;
    m.msg_iovlen = 1;
    if (o->kalan_bilinir_) {
      m.msg_control = ek;
      m.msg_controllen = sizeof ek;
    }
    for (;;) {
      const ssize_t n = ::recvmsg(o->fd_, &m, 0);
      if (n > 0) {
        o->bytes_transferred_ = static_cast<std::size_t>(n);
        return kalan(m) == 0 ? done_and_exhausted : done;
      }
      if (n == 0) {
        o->ec_ = asio::error::eof;
        return done_and_exhausted;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return not_done;
      o->ec_ = error_code(errno, asio::error::get_system_category());
      return done;
    }
  }

  // Bytes the socket still holds after this receive; -1 when the kernel did not say.
  static int kalan(msghdr& m) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level == SOL_TCP && c->cmsg_type == TCP_CM_INQ && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
        int deger;
        std::memcpy(&deger, CMSG_DATA(c), sizeof deger);
        return deger;
      }
    }
    return -1;
  }

  // sahip is null when the event loop is torn down with the receive still waiting: the handler,
  // and the coroutine it would resume, go with the operation.
  static void bitir(void* sahip, detail::scheduler_operation* taban, const error_code&, std::size_t) {
    auto* o = static_cast<AlmaIslemi*>(taban);
    std::optional<Handler> h;
    if (sahip) h.emplace(std::move(o->h_));
    const error_code ec = o->ec_;
    const std::size_t n = o->bytes_transferred_;
    sil(o);  // before resuming: the coroutine may start the next receive at once
    if (h) std::move(*h)(ec, n);
  }

 public:
  // One operation per received message: from the event loop's per-thread cache, as Asio's own.
  static AlmaIslemi* yeni(int fd, bool kalan_bilinir, asio::mutable_buffer tampon, Handler h) {
    Ayirici a;
    AlmaIslemi* yer = a.allocate(1);
    return new (yer) AlmaIslemi(fd, kalan_bilinir, tampon, std::move(h));
  }

 private:
  using Ayirici = asio::recycling_allocator<AlmaIslemi>;
  static void sil(AlmaIslemi* o) {
    o->~AlmaIslemi();
    Ayirici().deallocate(o, 1);
  }

  int fd_;
  bool kalan_bilinir_;
  asio::mutable_buffer tampon_;
  Handler h_;
};

}  // namespace

Okuyucu::Okuyucu(tcp::socket& soket)
    : soket_(soket),
      reaktor_(&asio::use_service<detail::reactor>(asio::query(soket.get_executor(), asio::execution::context))) {
  const int acik = 1;
  kalan_bilinir_ = ::setsockopt(soket.native_handle(), SOL_TCP, TCP_INQ, &acik, sizeof acik) == 0;
}

asio::awaitable<std::size_t> Okuyucu::al(asio::mutable_buffer tampon, error_code& ec) {
  constexpr auto sonuc = asio::as_tuple(asio::use_awaitable);
  auto [e, n] = co_await asio::async_initiate<decltype(sonuc), void(error_code, std::size_t)>(
      [this, tampon](auto h) {
        using Islem = AlmaIslemi<decltype(h)>;
        auto& ic = Erisim::ic(soket_);
        auto* op = Islem::yeni(ic.socket_, kalan_bilinir_, tampon, std::move(h));
        // The reactor owns the operation from here: it completes it, or destroys it with the loop.
        auto* reaktor = static_cast<detail::reactor*>(reaktor_);
        reaktor->start_op(detail::reactor::read_op, ic.socket_, ic.reactor_data_, op, false, true);
      },
      sonuc);
  ec = e;
  co_return n;
}

#else

Okuyucu::Okuyucu(tcp::socket& soket) : soket_(soket) {}

asio::awaitable<std::size_t> Okuyucu::al(asio::mutable_buffer tampon, error_code& ec) {
  co_return co_await soket_.async_read_some(tampon, asio::redirect_error(asio::use_awaitable, ec));
}

#endif

}  // namespace ostrevo::tcp_okuma
