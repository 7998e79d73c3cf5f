// A TCP socket listening on 127.0.0.1 that nobody accepts on: a port that is taken, or a server
// that is there for a connection check.
#pragma once

#include <cstdint>

namespace ostrevo::sahte {

class DinleyenSoket {
 public:
  // Port 0 takes a free one. False (below) when the port could not be taken.
  explicit DinleyenSoket(std::uint16_t port = 0);
  ~DinleyenSoket();
  DinleyenSoket(const DinleyenSoket&) = delete;
  DinleyenSoket& operator=(const DinleyenSoket&) = delete;

  explicit operator bool() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  void kapat();

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace ostrevo::sahte
