#include "app/ortak/soket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ostrevo {

bool exec_kapali(int fd) {
  int bayraklar = ::fcntl(fd, F_GETFD);
  if (bayraklar < 0) return false;
  if (bayraklar & FD_CLOEXEC) return true;
  return ::fcntl(fd, F_SETFD, bayraklar | FD_CLOEXEC) == 0;
}

int exec_kapali_soket(int aile, int tur, int protokol) {
#if defined(SOCK_CLOEXEC)
  return ::socket(aile, tur | SOCK_CLOEXEC, protokol);
#else
  // No such flag on macOS. The moment between the two calls is harmless there: children are
  // spawned with POSIX_SPAWN_CLOEXEC_DEFAULT, which closes everything they are not handed.
  const int fd = ::socket(aile, tur, protokol);
  if (fd >= 0 && !exec_kapali(fd)) {
    const int hata = errno;
    ::close(fd);
    errno = hata;
    return -1;
  }
  return fd;
#endif
}

bool gecikmesiz(int fd) {
  int bir = 1;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &bir, sizeof bir) == 0;
}

}  // namespace ostrevo
