// An X server of its own for one test, and the process's display variables pointed at it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace ostrevo::sahte {

// Xvfb on a free display it picks itself; ekran() is empty when it did not start. The screen is
// `boyut`, e.g. "320x240x24".
class Xvfb {
 public:
  explicit Xvfb(const std::string& boyut = "320x240x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& ekran() const { return ekran_; }

 private:
  pid_t pid_ = -1;
  std::string ekran_;
};

// Sets DISPLAY and WAYLAND_DISPLAY (nullopt: unset) for its lifetime, then puts the old values back.
class EkranOrtami {
 public:
  EkranOrtami(std::optional<std::string> display, std::optional<std::string> wayland);
  ~EkranOrtami();
  EkranOrtami(const EkranOrtami&) = delete;
  EkranOrtami& operator=(const EkranOrtami&) = delete;

 private:
  std::optional<std::string> eski_display_, eski_wayland_;
};

}  // namespace ostrevo::sahte
