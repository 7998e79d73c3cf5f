// The hotkey on Linux: a passive grab of the key combination on the X display's root window.
#pragma once

#include <atomic>
#include <string>

#include "app/masaustu/kisayol.h"

namespace ostrevo::masaustu {

class X11Kanca : public Kanca {
 public:
  explicit X11Kanca(std::string ekran);
  ~X11Kanca() override;
  X11Kanca(const X11Kanca&) = delete;
  X11Kanca& operator=(const X11Kanca&) = delete;

  // Grabs the combination with and without NumLock and CapsLock (a grab matches the modifier
  // state exactly), then fires once per press: a held key's repeats do not fire again.
  void calistir(const Kisayol& kisayol, const std::function<void()>& eylem) override;
  void durdur() override;

  // The grab is in place / calistir has returned (for tests, which press keys through XTest).
  bool hazir() const { return hazir_; }
  bool bitti() const { return bitti_; }

 private:
  std::string ekran_;
  int boru_[2] = {-1, -1};  // durdur() wakes the event loop through it
  std::atomic<bool> durdu_{false};
  std::atomic<bool> hazir_{false};
  std::atomic<bool> bitti_{false};
};

}  // namespace ostrevo::masaustu
