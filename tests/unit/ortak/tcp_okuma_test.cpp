// The receive that waits on a drained socket without a system call: it must still see the end of
// the connection when the end arrives together with the last data, so that the readiness event
// that announced both has been used up by reading the data.
#include "app/ortak/tcp_okuma.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <optional>
#include <string>

namespace ostrevo::tcp_okuma {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

enum class Son { fin, sifirlama, kendi_kapatmasi };

struct Durum {
  const char* ad;
  Son son;
};

TEST(TcpOkuma, BaglantininSonunuVeriyleBirlikteGelseDeGorur) {
  for (const Durum d : {Durum{"FIN", Son::fin}, Durum{"RST", Son::sifirlama},
                        Durum{"kendi kapatması", Son::kendi_kapatmasi}}) {
    asio::io_context io;
    tcp::acceptor dinleyici(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket istemci(io);
    istemci.connect(dinleyici.local_endpoint());
    tcp::socket sunucu = dinleyici.accept();
    istemci.non_blocking(true);
    Okuyucu okuyucu(istemci);

    std::string gelen;
    std::optional<error_code> bitis;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          char tampon[64];
          for (;;) {
            error_code ec;
            const std::size_t n = co_await okuyucu.al(asio::buffer(tampon), ec);
            if (ec) {
              bitis = ec;
              co_return;
            }
            gelen.append(tampon, n);
          }
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // The reader waits on the empty socket first, so the data and the end come in one event.
          asio::steady_timer t(io, 20ms);
          co_await t.async_wait(asio::use_awaitable);
          if (d.son == Son::kendi_kapatmasi) {
            istemci.close();
            co_return;
          }
          asio::write(sunucu, asio::buffer(std::string_view("abc")));
          if (d.son == Son::fin) {
            sunucu.shutdown(tcp::socket::shutdown_send);
          } else {
            sunucu.set_option(asio::socket_base::linger(true, 0));
            sunucu.close();
            // The kernel keeps a reset behind data to itself until the next call; the next send
            // fails, and the sender ends the connection, which ends the wait.
            t.expires_after(100ms);
            co_await t.async_wait(asio::use_awaitable);
            if (!bitis) {
              error_code ec;
              istemci.send(asio::buffer(std::string_view("x")), 0, ec);
              if (ec) istemci.close();
            }
          }
        },
        asio::detached);
    io.run_for(3s);

    ASSERT_TRUE(bitis) << d.ad << ": the end was never seen";
    switch (d.son) {
      case Son::fin:
        EXPECT_EQ(gelen, "abc") << d.ad;
        EXPECT_EQ(*bitis, asio::error::eof) << d.ad;
        break;
      case Son::sifirlama:
        EXPECT_EQ(std::string_view("abc").substr(0, gelen.size()), gelen) << d.ad;
        EXPECT_TRUE(*bitis == asio::error::connection_reset || *bitis == asio::error::operation_aborted)
            << d.ad << ": " << bitis->message();
        break;
      case Son::kendi_kapatmasi:
        EXPECT_EQ(gelen, "") << d.ad;
        EXPECT_EQ(*bitis, asio::error::operation_aborted) << d.ad;
        break;
    }
  }
}

}  // namespace
}  // namespace ostrevo::tcp_okuma
