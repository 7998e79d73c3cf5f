/*
 * Opens a loopback TCP socket, puts it into the listening state and reads back the port it really
 * got. If any step fails the descriptor is closed, which is what makes the object test false.
 */
#include "tests/fakes/dinleyen_soket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/ortak/soket.h"

namespace ostrevo::sahte {

DinleyenSoket::DinleyenSoket(std::uint16_t port) {
  fd_ = exec_kapali_soket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in adres{};
  adres.sin_family = AF_INET;
  adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  adres.sin_port = htons(port);
  socklen_t boy = sizeof adres;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&adres), boy) != 0 || ::listen(fd_, 1) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&adres), &boy) != 0) {
    kapat();
    return;
  }
  port_ = ntohs(adres.sin_port);
}

DinleyenSoket::~DinleyenSoket() { kapat(); }

void DinleyenSoket::kapat() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 turns a second kapat(), such as the destructor's, into a no-op.
  fd_ = -1;
}

}  // namespace ostrevo::sahte
