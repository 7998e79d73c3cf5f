// A connection to an X display whose protocol errors are noted instead of ending the process
// (Xlib's default handler calls exit). Errors of any other connection, a toolkit's, go on to the
// handler that was there before.
#pragma once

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

}  // namespace ostrevo::platform
