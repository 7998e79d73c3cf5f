#include "app/ortak/soket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace ostrevo {

bool exec_kapali(int fd) {
  int bayraklar = ::fcntl(fd, F_GETFD);
  if (bayraklar < 0) return false;
  if (bayraklar & FD_CLOEXEC) return true;
  return ::fcntl(fd, F_SETFD, bayraklar | FD_CLOEXEC) == 0;
}

bool gecikmesiz(int fd) {
  int bir = 1;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &bir, sizeof bir) == 0;
}

}  // namespace ostrevo
