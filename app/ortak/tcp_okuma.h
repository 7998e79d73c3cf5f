// A receive on a TCP socket for a reader that comes back for more as soon as it has handled what it
// got: the live audio connections, where one small message arrives at a time.
//
// A receive that finds the socket empty waits for data without a system call of its own: a
// receive that the kernel says left nothing behind marks the socket as drained, so the next one
// waits for the event loop's next readiness event instead of first trying (and failing) to read
// or re-arming its readiness watch. Either costs a system call per message, and a relay makes
// four or five of those per chunk in all.
//
// The peer's FIN is seen however it arrives. A reset that arrives together with data the kernel
// reports only at the next call on the socket: here the next send, which fails (the live
// connections send every 100 ms and ping when idle), and whoever sent it closes the socket.
//
// The socket must be non-blocking, read only through this class, and used from a single-threaded
// event loop; the awaiting coroutine runs on that loop's own executor (no strand), since the
// receive resumes it from the loop directly. A closed socket ends a waiting receive with
// operation_aborted. Cancelling the awaiting coroutine does not end the wait.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>

namespace ostrevo::tcp_okuma {

class Okuyucu {
 public:
  // soket outlives the reader.
  explicit Okuyucu(boost::asio::ip::tcp::socket& soket);

  // At least one byte into tampon (never empty), or ec: eof at the peer's end.
  boost::asio::awaitable<std::size_t> al(boost::asio::mutable_buffer tampon, boost::system::error_code& ec);

 private:
  boost::asio::ip::tcp::socket& soket_;
  // Where the drained-socket wait is available: the loop's reactor, and whether the kernel tells
  // what a receive leaves in the socket.
  [[maybe_unused]] void* reaktor_ = nullptr;
  [[maybe_unused]] bool kalan_bilinir_ = false;
};

}  // namespace ostrevo::tcp_okuma
