/*
 * Turns a DISPLAY value into a socket path or a host and port, then checks whether something
 * accepts a connection there. x_adresi only parses and opens nothing; x_ekrani_erisilebilir takes
 * its result and chooses the route by whether the socket path is empty. No X protocol data is
 * sent: a completed connect is the whole answer, and the descriptor is closed right after it.
 */
#include "app/platform/linux/x_ekrani.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace ostrevo::platform {

namespace {

// The five-digit limit keeps std::stoi in x_adresi within int; an empty string is no number.
bool rakamlar(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos && s.size() <= 5;
}

// Closes the descriptor on every way out of its scope, also when connect fails; copying is deleted
// so that none is closed twice.
class Soket {
 public:
  explicit Soket(int fd) : fd_(fd) {}
  ~Soket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Soket(const Soket&) = delete;
  Soket& operator=(const Soket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// `soyut`: the Linux abstract name, the same path after a zero byte (X servers listen on both).
bool yerel_baglan(const std::string& yol, bool soyut) {
  // Zeroed, so the abstract name's leading zero byte and the file path's terminator are already in
  // place.
  sockaddr_un adres{};
  adres.sun_family = AF_UNIX;
  const std::size_t bas = soyut ? 1 : 0;
  if (yol.size() + bas >= sizeof adres.sun_path) return false;
  std::memcpy(adres.sun_path + bas, yol.data(), yol.size());
  // The kernel takes an abstract name by its exact length, so no terminator is counted there. For
  // "/tmp/.X11-unix/X0" (17 characters) both forms come to 18 bytes after the offset: 1 + 17, or
  // 17 + 1.
  const auto boy = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + bas + yol.size() + (soyut ? 0 : 1));
  Soket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return s.fd() >= 0 && ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&adres), boy) == 0;
}

bool tcp_baglan(const std::string& makine, int port) {
  addrinfo istek{};
  istek.ai_socktype = SOCK_STREAM;
  addrinfo* sonuc = nullptr;
  if (::getaddrinfo(makine.c_str(), std::to_string(port).c_str(), &istek, &sonuc) != 0) return false;
  bool baglandi = false;
  for (addrinfo* a = sonuc; a && !baglandi; a = a->ai_next) {
    // Non-blocking, so connect returns at once and poll sets how long the wait may be.
    Soket s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (s.fd() < 0) continue;
    baglandi = ::connect(s.fd(), a->ai_addr, a->ai_addrlen) == 0;
    // Success ends the loop through its condition; an immediate refusal goes on to the next
    // address. Only a connection still in progress is waited for.
    if (baglandi || errno != EINPROGRESS) continue;
    // A host that drops the packets would otherwise hold the report for minutes.
    pollfd p{s.fd(), POLLOUT, 0};
    int hata = 0;
    socklen_t boy = sizeof hata;
    // A failed connect also makes the socket writable, so SO_ERROR has to be read to tell the two
    // apart.
    baglandi = ::poll(&p, 1, 1000) == 1 && ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &hata, &boy) == 0 && hata == 0;
  }
  ::freeaddrinfo(sonuc);
  return baglandi;
}

}  // namespace

// "tcp/pc:1.0" splits into protocol "tcp", host "pc" and display "1"; the screen ".0" is checked
// to be digits and dropped, and the port is 6001.
std::optional<XAdresi> x_adresi(const std::string& ekran) {
  std::string kalan = ekran, protokol;
  if (const auto egik = kalan.find('/'); egik != std::string::npos) {
    protokol = kalan.substr(0, egik);
    kalan = kalan.substr(egik + 1);
  }
  // The last colon, because an IPv6 host such as "[::1]:0" has colons of its own.
  const auto iki_nokta = kalan.rfind(':');
  if (iki_nokta == std::string::npos) return std::nullopt;
  std::string makine = kalan.substr(0, iki_nokta);
  std::string numara = kalan.substr(iki_nokta + 1);
  if (const auto nokta = numara.find('.'); nokta != std::string::npos) {
    if (!rakamlar(numara.substr(nokta + 1))) return std::nullopt;
    numara.resize(nokta);
  }
  // "host::0" is DECnet, which nothing serves any more.
  if (!rakamlar(numara) || makine.ends_with(":")) return std::nullopt;
  if (protokol == "unix" || (protokol.empty() && (makine.empty() || makine == "unix"))) {
    return XAdresi{"/tmp/.X11-unix/X" + numara, "", 0};
  }
  if (!protokol.empty() && protokol != "tcp" && protokol != "inet" && protokol != "inet6") return std::nullopt;
  // getaddrinfo takes an IPv6 address without its brackets.
  if (makine.size() > 2 && makine.front() == '[' && makine.back() == ']') makine = makine.substr(1, makine.size() - 2);
  const int port = 6000 + std::stoi(numara);
  // Five digits allow displays up to 99999, but 59535 is the last one whose port fits.
  if (port > 65535) return std::nullopt;
  return XAdresi{"", makine.empty() ? "localhost" : makine, port};
}

bool x_ekrani_erisilebilir(const std::string& ekran) {
  const auto adres = x_adresi(ekran);
  if (!adres) return false;
  if (!adres->soket.empty()) return yerel_baglan(adres->soket, true) || yerel_baglan(adres->soket, false);
  return tcp_baglan(adres->makine, adres->port);
}

}  // namespace ostrevo::platform
