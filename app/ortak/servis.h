// Telling a service manager (systemd) how the server is doing: ready once it listens, stopping
// when it begins to shut down, and alive from its loop while the manager keeps a watchdog. Without
// a manager (no NOTIFY_SOCKET), and on systems without one, every call does nothing.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace ostrevo::servis {

// READY=1, with a one-line status for `systemctl status`.
void hazir(const std::string& durum);
// STOPPING=1.
void duruyor();
// How often to say WATCHDOG=1: half the manager's watchdog time, or nullopt when it keeps none
// for this process.
std::optional<std::chrono::microseconds> bekci_araligi();

// Says WATCHDOG=1 every `aralik` from the loop it runs on, until it is cancelled. A loop that is
// stuck stops saying it, and the manager restarts the service.
boost::asio::awaitable<void> bekci(std::chrono::microseconds aralik);

}  // namespace ostrevo::servis
