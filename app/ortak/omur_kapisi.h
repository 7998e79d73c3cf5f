// A gate between an object and the callbacks other threads hold into it. A callback goes through
// the gate (gir) before it touches the object; closing the gate turns later callbacks away and
// waits for those already inside to leave, so once kapat() returns nothing reaches the object
// again. Callbacks hold the gate by shared_ptr: it outlives the object they point into.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrevo {

class OmurKapisi {
 public:
  // Held for the length of one callback; false when the gate was closed.
  class Giris {
   public:
    explicit Giris(OmurKapisi* k) : k_(k) {}
    Giris(Giris&& o) noexcept : k_(o.k_) { o.k_ = nullptr; }
    Giris(const Giris&) = delete;
    Giris& operator=(const Giris&) = delete;
    Giris& operator=(Giris&&) = delete;
    ~Giris();
    explicit operator bool() const { return k_ != nullptr; }

   private:
    OmurKapisi* k_;
  };

  Giris gir();
  // Turns later callbacks away and returns once those inside have left. A callback that closes the
  // gate itself is not waited for (it would wait for itself); the others are.
  void kapat();

 private:
  std::mutex kilit_;
  std::condition_variable bos_;
  bool kapali_ = false;
  std::vector<std::thread::id> icerdekiler_;  // one entry per callback inside
};

}  // namespace ostrevo
