// A connection to an X display whose protocol errors are noted instead of ending the process
// (Xlib's default handler calls exit). Errors of any other connection, a toolkit's, go on to the
// handler that was there before.
#pragma once

#include <memory>
#include <string>

// Last in every includer: Xlib's macros (None, Status, Bool) would otherwise reach other headers.
#include <X11/Xlib.h>

namespace ostrevo::platform {

class X11Baglanti {
 public:
  explicit X11Baglanti(const std::string& ekran);
  ~X11Baglanti();
  X11Baglanti(const X11Baglanti&) = delete;
  X11Baglanti& operator=(const X11Baglanti&) = delete;

  explicit operator bool() const { return d_ != nullptr; }
  Display* get() const { return d_; }
  // Waits until the server has handled every request so far; true when none of them failed since
  // the last call.
  bool sorunsuz();

 private:
  Display* d_;
};

// A part that opens its own connections to the display `ekran` (one per use, so threads never
// share one), made only when that display answers now.
template <class Parca>
std::shared_ptr<Parca> ulasilirsa(const std::string& ekran) {
  if (!X11Baglanti(ekran)) return nullptr;
  return std::make_shared<Parca>(ekran);
}

}  // namespace ostrevo::platform
