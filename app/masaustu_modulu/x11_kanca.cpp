#include "app/masaustu_modulu/x11_kanca.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include "app/masaustu_modulu/parcalar.h"
#include "app/masaustu_modulu/tus_simgesi.h"
#include "app/masaustu_modulu/x11.h"

// After every other header: Xlib's macros.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace ostrevo::masaustu {

namespace {

// The modifier bit a key is mapped to, or `yedek` when the map has it nowhere.
unsigned maske(Display* d, KeySym ks, unsigned yedek) {
  XModifierKeymap* harita = XGetModifierMapping(d);
  if (!harita) return yedek;
  unsigned sonuc = 0;
  for (int m = 0; m < 8 && !sonuc; ++m) {
    for (int i = 0; i < harita->max_keypermod; ++i) {
      const KeyCode kc = harita->modifiermap[m * harita->max_keypermod + i];
      if (kc && XkbKeycodeToKeysym(d, kc, 0, 0) == ks) {
        sonuc = 1u << m;
        break;
      }
    }
  }
  XFreeModifiermap(harita);
  return sonuc ? sonuc : yedek;
}

// Xlib's default reaction to a lost connection is to print and exit. Our hook connections are
// let go instead (their exit handler marks them); any other connection keeps the handler it had.
std::mutex io_kilidi;
std::set<Display*> kanca_baglantilari;
XIOErrorHandler onceki_io = nullptr;

int io_hatasi(Display* d) {
  XIOErrorHandler onceki;
  {
    std::lock_guard k(io_kilidi);
    if (kanca_baglantilari.count(d)) return 0;
    onceki = onceki_io;
  }
  return onceki ? onceki(d) : 0;
}

struct IoKaydi {
  Display* d;
  explicit IoKaydi(Display* baglanti) : d(baglanti) {
    std::lock_guard k(io_kilidi);
    kanca_baglantilari.insert(d);
    XIOErrorHandler simdiki = XSetIOErrorHandler(io_hatasi);
    if (simdiki != io_hatasi) onceki_io = simdiki;
  }
  ~IoKaydi() {
    std::lock_guard k(io_kilidi);
    kanca_baglantilari.erase(d);
  }
};

}  // namespace

X11Kanca::X11Kanca(std::string ekran) : ekran_(std::move(ekran)) {
  if (::pipe2(boru_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("boru açılamadı");
}

X11Kanca::~X11Kanca() {
  ::close(boru_[0]);
  ::close(boru_[1]);
}

void X11Kanca::durdur() {
  durdu_ = true;
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(boru_[1], &c, 1);
}

void X11Kanca::calistir(const Kisayol& kisayol, const std::function<void()>& eylem) {
  struct Bitir {
    std::atomic<bool>& b;
    ~Bitir() { b = true; }
  } bitir{bitti_};
  if (durdu_) return;
  platform::X11Baglanti baglanti(ekran_);
  if (!baglanti) throw std::runtime_error("X ekranına bağlanılamadı: " + ekran_);
  Display* d = baglanti.get();
  // A lost X server (the session ending) would otherwise end the whole process: Xlib's default
  // is exit(). The hook ends instead, with its error line.
  std::atomic<bool> koptu{false};
  const IoKaydi kayit(d);
  XSetIOErrorExitHandler(d, [](Display*, void* b) { *static_cast<std::atomic<bool>*>(b) = true; }, &koptu);

  const KeySym simge = tus_simgesi(kisayol);
  const KeyCode tus = simge == NoSymbol ? 0 : XKeysymToKeycode(d, simge);
  if (!tus) throw std::runtime_error("bu tuş klavye düzeninde yok");
  unsigned degistiriciler = 0;
  if (kisayol.degistiriciler & ALT) degistiriciler |= maske(d, XK_Alt_L, Mod1Mask);
  if (kisayol.degistiriciler & CMD) degistiriciler |= maske(d, XK_Super_L, Mod4Mask);
  if (kisayol.degistiriciler & CTRL) degistiriciler |= ControlMask;
  if (kisayol.degistiriciler & SHIFT) degistiriciler |= ShiftMask;
  const unsigned numlock = maske(d, XK_Num_Lock, Mod2Mask);
  const unsigned kilitler[] = {0, LockMask, numlock, LockMask | numlock};

  const Window kok = DefaultRootWindow(d);
  for (unsigned k : kilitler) XGrabKey(d, tus, degistiriciler | k, kok, False, GrabModeAsync, GrabModeAsync);
  auto birak = [&] {
    for (unsigned k : kilitler) XUngrabKey(d, tus, degistiriciler | k, kok);
    XSync(d, False);
  };
  if (!baglanti.sorunsuz()) {
    birak();
    throw std::runtime_error("bu tuş birleşimini başka bir uygulama tutuyor");
  }
  // Repeats of a held key then come as presses without releases in between.
  XkbSetDetectableAutoRepeat(d, True, nullptr);
  hazir_ = true;

  bool basili = false;
  while (!durdu_) {
    while (!durdu_ && !koptu && XPending(d) > 0) {
      XEvent olay;
      XNextEvent(d, &olay);
      if (olay.type == KeyPress && olay.xkey.keycode == tus) {
        if (!std::exchange(basili, true)) eylem();
      } else if (olay.type == KeyRelease && olay.xkey.keycode == tus) {
        basili = false;
      }
    }
    if (koptu) throw std::runtime_error("X sunucusuyla bağlantı koptu");
    if (durdu_) break;
    pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {boru_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) {
      birak();
      throw std::runtime_error("X olayları beklenemedi");
    }
  }
  birak();
}

}  // namespace ostrevo::masaustu

namespace ostrevo::masaustu_modulu {

std::shared_ptr<masaustu::Kanca> x11_kancasi(const std::string& ekran) {
  return platform::ulasilirsa<masaustu::X11Kanca>(ekran);
}

}  // namespace ostrevo::masaustu_modulu
