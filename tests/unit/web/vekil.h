// A TCP proxy between a test's phone and the server that fails the way mobile networks do: it can
// cut every connection (both ends closed, no WebSocket close frame), freeze it (half-open: the
// sockets stay open and nothing passes either way), or stall only what the server sends.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace ostrevo::web::test {

class Vekil {
 public:
  explicit Vekil(unsigned short hedef_port);
  ~Vekil();
  Vekil(const Vekil&) = delete;
  Vekil& operator=(const Vekil&) = delete;

  unsigned short port() const { return port_; }
  // Each applies to the connections open now; later ones pass freely.
  void kes();
  void dondur();
  void sunucudan_durdur();
  std::size_t baglanti_sayisi();

 private:
  struct Baglanti;
  void kabul_et();

  unsigned short hedef_;
  unsigned short port_ = 0;
  int dinleyen_ = -1;
  std::atomic<bool> bitti_{false};
  std::mutex m_;
  std::list<std::shared_ptr<Baglanti>> baglantilar_;
  std::thread kabulcu_;
};

}  // namespace ostrevo::web::test
