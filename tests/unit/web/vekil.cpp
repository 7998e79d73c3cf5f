/*
 * Relays TCP between a phone and a server on the loopback, so that a test can cut or freeze the
 * link. One thread accepts; each connection then gets two threads, one per direction, that copy
 * bytes and watch atomic flags. The control calls reach only connections already in the list,
 * which the mutex guards.
 */
#include "tests/unit/web/vekil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

namespace ostrevo::web::test {

struct Vekil::Baglanti {
  int telefon = -1, sunucu = -1;
  std::atomic<bool> donuk{false};           // nothing passes
  std::atomic<bool> sunucudan_donuk{false}; // the server's bytes do not pass
  std::atomic<bool> bitti{false};
  std::thread gidis, donus;

  // Shutdown wakes threads blocked in recv or send; the descriptors are closed only after both
  // joins, so neither thread can touch a reused number.
  ~Baglanti() {
    bitti = true;
    ::shutdown(telefon, SHUT_RDWR);
    ::shutdown(sunucu, SHUT_RDWR);
    if (gidis.joinable()) gidis.join();
    if (donus.joinable()) donus.join();
    ::close(telefon);
    ::close(sunucu);
  }

  // Pump threads call this too, so it neither joins nor closes.
  void kes() {
    bitti = true;
    ::shutdown(telefon, SHUT_RDWR);
    ::shutdown(sunucu, SHUT_RDWR);
  }

  // Reads a buffer, then holds it while the direction is frozen: the sender's window fills up.
  void pompala(int kaynak, int hedef, bool sunucudan) {
    char tampon[16384];
    while (!bitti) {
      auto n = ::recv(kaynak, tampon, sizeof tampon, 0);
      if (n <= 0) break;
      while (!bitti && (donuk || (sunucudan && sunucudan_donuk))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (bitti) break;
      // send may take less than asked: of 1000 bytes it may take 600, and the next round sends 400
      // from offset 600.
      for (ssize_t gonderilen = 0; gonderilen < n;) {
        auto k = ::send(hedef, tampon + gonderilen, static_cast<std::size_t>(n - gonderilen), 0);
        if (k <= 0) return kes();
        gonderilen += k;
      }
    }
    // While donuk is set, an ended side is not passed on: the other side sees silence, not a
    // close.
    if (!donuk) kes();
  }
};

namespace {
sockaddr_in yerel(unsigned short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}
}  // namespace

Vekil::Vekil(unsigned short hedef_port) : hedef_(hedef_port) {
  // A write to a connection the other side has closed must fail, not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  dinleyen_ = ::socket(AF_INET, SOCK_STREAM, 0);
  auto a = yerel(0);
  if (::bind(dinleyen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(dinleyen_, 16) != 0) {
    throw std::runtime_error("vekil dinleyemiyor");
  }
  socklen_t n = sizeof a;
  ::getsockname(dinleyen_, reinterpret_cast<sockaddr*>(&a), &n);
  port_ = ntohs(a.sin_port);
  kabulcu_ = std::thread([this] { kabul_et(); });
}

// The accept thread ends first, so no connection is added while the list is cleared.
Vekil::~Vekil() {
  bitti_ = true;
  ::shutdown(dinleyen_, SHUT_RDWR);
  kabulcu_.join();
  ::close(dinleyen_);
  std::lock_guard k(m_);
  baglantilar_.clear();
}

void Vekil::kabul_et() {
  while (!bitti_) {
    int telefon = ::accept(dinleyen_, nullptr, nullptr);
    if (telefon < 0) break;
    int sunucu = ::socket(AF_INET, SOCK_STREAM, 0);
    auto a = yerel(hedef_);
    if (::connect(sunucu, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(sunucu);
      ::close(telefon);
      continue;
    }
    auto b = std::make_shared<Baglanti>();
    b->telefon = telefon;
    b->sunucu = sunucu;
    // A raw pointer, because a shared one would keep the connection alive from its own thread; the
    // destructor's join keeps it valid.
    b->gidis = std::thread([b = b.get()] { b->pompala(b->telefon, b->sunucu, false); });
    b->donus = std::thread([b = b.get()] { b->pompala(b->sunucu, b->telefon, true); });
    std::lock_guard k(m_);
    baglantilar_.push_back(std::move(b));
  }
}

void Vekil::kes() {
  std::lock_guard k(m_);
  for (auto& b : baglantilar_) b->kes();
}

void Vekil::dondur() {
  std::lock_guard k(m_);
  for (auto& b : baglantilar_) b->donuk = true;
}

void Vekil::sunucudan_durdur() {
  std::lock_guard k(m_);
  for (auto& b : baglantilar_) b->sunucudan_donuk = true;
}

// Cut connections still count, as entries leave only in the destructor.
std::size_t Vekil::baglanti_sayisi() {
  std::lock_guard k(m_);
  return baglantilar_.size();
}

}  // namespace ostrevo::web::test
