#include "app/masaustu_modulu/x11.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace ostrevo::platform {

namespace {

// Recursive: closing a connection under it may report an error on the same thread.
std::recursive_mutex kilit;
std::unordered_map<Display*, bool> hatalar;  // our connections → an error since the last check
XErrorHandler onceki_isleyici = nullptr;

int hatayi_not_et(Display* d, XErrorEvent* e) {
  XErrorHandler onceki;
  {
    std::lock_guard k(kilit);
    auto bizim = hatalar.find(d);
    if (bizim != hatalar.end()) {
      bizim->second = true;
      return 0;
    }
    onceki = onceki_isleyici;
  }
  return onceki ? onceki(d, e) : 0;
}

}  // namespace

X11Baglanti::X11Baglanti(const std::string& ekran) : d_(XOpenDisplay(ekran.c_str())) {
  if (!d_) return;
  std::lock_guard k(kilit);
  hatalar[d_] = false;
  // Installed again if someone replaced it since (a toolkit starting later).
  XErrorHandler simdiki = XSetErrorHandler(hatayi_not_et);
  if (simdiki != hatayi_not_et) onceki_isleyici = simdiki;
}

X11Baglanti::~X11Baglanti() {
  if (!d_) return;
  // Closed under the lock, so no new connection reusing the address is registered in between.
  std::lock_guard k(kilit);
  XCloseDisplay(d_);
  hatalar.erase(d_);
}

bool X11Baglanti::sorunsuz() {
  XSync(d_, False);
  std::lock_guard k(kilit);
  return !std::exchange(hatalar[d_], false);
}

}  // namespace ostrevo::platform
