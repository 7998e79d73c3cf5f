/*
 * Each notice goes through bildir, which drops the result of sd_notify, so a failed notice never
 * disturbs the server.
 */
#include "app/ortak/servis.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>

#if defined(__linux__)
#include <systemd/sd-daemon.h>
#endif

namespace ostrevo::servis {

namespace asio = boost::asio;

namespace {

void bildir([[maybe_unused]] const std::string& ileti) {
#if defined(__linux__)
  // unset_environment = 0: a manager that restarts the loop's tasks still finds the socket.
  ::sd_notify(0, ileti.c_str());
#endif
}

}  // namespace

void hazir(const std::string& durum) { bildir("READY=1\nSTATUS=" + durum); }

void duruyor() { bildir("STOPPING=1"); }

std::optional<std::chrono::microseconds> bekci_araligi() {
#if defined(__linux__)
  std::uint64_t usec = 0;
  // A watchdog time of 30 s arrives as 30000000 and gives 15 s, leaving room for a late notice.
  if (::sd_watchdog_enabled(0, &usec) > 0 && usec > 0) return std::chrono::microseconds(usec / 2);
#endif
  return std::nullopt;
}

asio::awaitable<void> bekci(std::chrono::microseconds aralik) {
  asio::steady_timer zamanlayici(co_await asio::this_coro::executor);
  for (;;) {
    bildir("WATCHDOG=1");
    zamanlayici.expires_after(aralik);
    // Cancelling the wait makes it throw, which is the way out of this endless loop.
    co_await zamanlayici.async_wait(asio::use_awaitable);
  }
}

}  // namespace ostrevo::servis
