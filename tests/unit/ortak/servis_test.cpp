// The service manager's messages, read from a notification socket of the test's own as systemd
// would read them.
// Linux only: systemd exists there alone.
#if defined(__linux__)
#include "app/ortak/servis.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace ostrevo {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A datagram socket named in NOTIFY_SOCKET while it lives.
class BildirimSoketi {
 public:
  BildirimSoketi() {
    yol_ = (std::filesystem::temp_directory_path() / ("ostrevo-bildirim-" + std::to_string(::getpid()))).string();
    ::unlink(yol_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un adres{};
    adres.sun_family = AF_UNIX;
    yol_.copy(adres.sun_path, sizeof(adres.sun_path) - 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&adres), sizeof(adres)) != 0) ADD_FAILURE() << "bind";
    ::setenv("NOTIFY_SOCKET", yol_.c_str(), 1);
  }
  ~BildirimSoketi() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
    ::unlink(yol_.c_str());
  }
  // The next message, if one comes within `sure`.
  std::optional<std::string> al(std::chrono::milliseconds sure) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(sure.count())) != 1) return std::nullopt;
    char tampon[512];
    const auto n = ::recv(fd_, tampon, sizeof(tampon), 0);
    if (n < 0) return std::nullopt;
    return std::string(tampon, static_cast<std::size_t>(n));
  }
  void bosalt() {
    while (al(0ms)) {
    }
  }

 private:
  std::string yol_;
  int fd_ = -1;
};

TEST(Servis, HazirVeDuruyorIletileri) {
  BildirimSoketi soket;
  servis::hazir("Telefon sunucusu dinliyor (port 8765)");
  EXPECT_EQ(soket.al(5s), "READY=1\nSTATUS=Telefon sunucusu dinliyor (port 8765)");
  servis::duruyor();
  EXPECT_EQ(soket.al(5s), "STOPPING=1");
}

TEST(Servis, BekciAraligiYoneticininSuresininYarisi) {
  struct Durum {
    const char* usec;
    const char* pid;  // nullptr: unset; "bu": this process
    std::optional<std::chrono::microseconds> beklenen;
  };
  const std::string bu = std::to_string(::getpid());
  for (const Durum& d : {Durum{nullptr, nullptr, std::nullopt}, Durum{"2000000", nullptr, 1s},
                         Durum{"2000000", "bu", 1s}, Durum{"2000000", "1", std::nullopt},
                         Durum{"abc", nullptr, std::nullopt}}) {
    if (d.usec) ::setenv("WATCHDOG_USEC", d.usec, 1);
    else ::unsetenv("WATCHDOG_USEC");
    if (d.pid) ::setenv("WATCHDOG_PID", std::string(d.pid) == "bu" ? bu.c_str() : d.pid, 1);
    else ::unsetenv("WATCHDOG_PID");
    EXPECT_EQ(servis::bekci_araligi(), d.beklenen) << (d.usec ? d.usec : "-") << " " << (d.pid ? d.pid : "-");
  }
  ::unsetenv("WATCHDOG_USEC");
  ::unsetenv("WATCHDOG_PID");
}

// The beat comes from the loop itself: while a handler holds the loop, none is sent; once the loop
// is free again, they resume.
TEST(Servis, BekciDonguTakilincaSusar) {
  BildirimSoketi soket;
  asio::io_context io(1);
  asio::cancellation_signal dur;
  asio::co_spawn(io, servis::bekci(20ms), asio::bind_cancellation_slot(dur.slot(), asio::detached));
  std::thread dongu([&] { io.run(); });

  EXPECT_EQ(soket.al(10s), "WATCHDOG=1");
  std::promise<void> takildi, birak;
  asio::post(io, [&] {
    takildi.set_value();
    birak.get_future().wait();
  });
  takildi.get_future().wait();
  // Whatever was sent before the loop stuck is already queued on the socket.
  soket.bosalt();
  EXPECT_EQ(soket.al(400ms), std::nullopt) << "takılı döngüden bekçi iletisi geldi";
  birak.set_value();
  EXPECT_EQ(soket.al(10s), "WATCHDOG=1");

  asio::post(io, [&] { dur.emit(asio::cancellation_type::terminal); });
  dongu.join();
}

}  // namespace
}  // namespace ostrevo
#endif
