// What the desktop application starts and stops: the wake-word listener and the hotkey listener.
// One small interface, so the application can be driven by fakes in tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ostrevo::masaustu {

// The outcome of a start: whether the listener runs, and the reason ("tamam", "zaten çalışıyor",
// "konusma_tanima_izni_yok", "erisilebilirlik_izni_yok", "kanca_yok", ...).
struct Baslama {
  bool basladi = false;
  std::string sebep;
};

class Dinleyici {
 public:
  virtual ~Dinleyici() = default;
  // Starts the listener's own thread; returns at once.
  virtual Baslama basla() = 0;
  // Asks the listener to stop; returns at once, without waiting for its thread.
  virtual void durdur() = 0;
  virtual bool calisiyor() const = 0;
};

// Builds a listener for a callback (the application builds a new wake-word listener each time it
// wants one; tests pass factories of fakes).
using DinleyiciYap = std::function<std::unique_ptr<Dinleyici>(std::function<void()> geri_cagri)>;

}  // namespace ostrevo::masaustu
