// The application windows of an X11 display, read and closed with the display server's own
// requests: the window manager's close request where one runs (EWMH), else the window's own
// WM_DELETE_WINDOW protocol, exactly what a close button sends. Nothing here ever kills a client.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "app/masaustu_modulu/parcalar.h"

// Last: Xlib's macros (None, Status, Bool) would otherwise reach the headers above.
#include "app/masaustu_modulu/x11.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace ostrevo::platform {

namespace {

struct XBirak {
  void operator()(void* p) const { XFree(p); }
};

// The 32-bit items of a window's property (Xlib hands them over as longs); empty when it is absent.
std::vector<unsigned long> ozellik(Display* d, Window w, const char* ad, Atom tur) {
  Atom gercek_tur = 0;
  int bicim = 0;
  unsigned long adet = 0, kalan = 0;
  unsigned char* veri = nullptr;
  const Atom atom = XInternAtom(d, ad, False);
  if (XGetWindowProperty(d, w, atom, 0, 65536, False, tur, &gercek_tur, &bicim, &adet, &kalan, &veri) != Success) {
    return {};
  }
  std::unique_ptr<unsigned char, XBirak> sahip(veri);
  if (!veri || bicim != 32) return {};
  const auto* ogeler = reinterpret_cast<const unsigned long*>(veri);
  return {ogeler, ogeler + adet};
}

bool icerir(const std::vector<unsigned long>& l, Atom a) { return std::find(l.begin(), l.end(), a) != l.end(); }

// The window manager's check window, present and pointing at itself only while an EWMH manager runs
// (a root property left behind by one that has ended does not count).
bool ewmh_yoneticisi_var(Display* d) {
  auto kontrol = ozellik(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (kontrol.empty()) return false;
  auto kendisi = ozellik(d, kontrol[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  return !kendisi.empty() && kendisi[0] == kontrol[0];
}

// The file names a process runs as: its executable's and its first argument's (a script's
// interpreter is the executable, the script the argument). Empty once it has ended.
std::vector<std::string> surec_programlari(unsigned long pid) {
  const std::filesystem::path kok = "/proc/" + std::to_string(pid);
  std::vector<std::string> l;
  std::error_code hata;
  const auto calisan = std::filesystem::read_symlink(kok / "exe", hata);
  if (!hata && !calisan.empty()) l.push_back(calisan.filename().string());
  std::ifstream f(kok / "cmdline");
  std::string ilk;
  if (std::getline(f, ilk, '\0') && !ilk.empty()) {
    std::string ad = std::filesystem::path(ilk).filename().string();
    if (!ad.empty() && std::find(l.begin(), l.end(), ad) == l.end()) l.push_back(std::move(ad));
  }
  return l;
}

std::vector<std::string> surec_argumanlari(unsigned long pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> l;
  for (std::string a; std::getline(f, a, '\0');) l.push_back(std::move(a));
  return l;
}

// The window's process, when the window names it (_NET_WM_PID) and says it runs here: a pid from
// another machine's client (WM_CLIENT_MACHINE) would name an unrelated process. 0 otherwise.
unsigned long yerel_pid(Display* d, Window w) {
  auto pid = ozellik(d, w, "_NET_WM_PID", XA_CARDINAL);
  if (pid.empty() || pid[0] == 0) return 0;
  XTextProperty makine{};
  if (XGetWMClientMachine(d, w, &makine)) {
    std::unique_ptr<unsigned char, XBirak> sahip(makine.value);
    char bu[HOST_NAME_MAX + 1] = {};
    const std::string o(reinterpret_cast<const char*>(makine.value), makine.nitems);
    if (::gethostname(bu, sizeof bu - 1) != 0 || o != bu) return 0;
  }
  return pid[0];
}

std::optional<Pencere> pencere_oku(Display* d, Window w) {
  XClassHint sinif{};
  if (!XGetClassHint(d, w, &sinif)) return std::nullopt;
  std::unique_ptr<char, XBirak> ornek(sinif.res_name), ad(sinif.res_class);
  if (!ad || !*ad.get()) return std::nullopt;
  // Panels and the desktop itself are windows too, not applications.
  auto turler = ozellik(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
  if (icerir(turler, XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False)) ||
      icerir(turler, XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False))) {
    return std::nullopt;
  }
  char kimlik[32];
  std::snprintf(kimlik, sizeof kimlik, "0x%lx", static_cast<unsigned long>(w));
  const unsigned long pid = yerel_pid(d, w);
  if (pid == 0) return Pencere{kimlik, ornek ? ornek.get() : "", ad.get(), {}, 0, {}};
  return Pencere{kimlik, ornek ? ornek.get() : "", ad.get(), surec_programlari(pid), pid, surec_argumanlari(pid)};
}

bool sinifi_var(Display* d, Window w) {
  XClassHint sinif{};
  if (!XGetClassHint(d, w, &sinif)) return false;
  XFree(sinif.res_name);
  XFree(sinif.res_class);
  return true;
}

// Without a window manager's list: the mapped top-level windows with a class, or, under a frame
// that has none, the first child that does (a reparenting manager without EWMH).
std::vector<Window> ust_pencereler(Display* d) {
  Window kok = 0, ata = 0, *cocuklar = nullptr;
  unsigned int adet = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &kok, &ata, &cocuklar, &adet)) return {};
  std::unique_ptr<Window, XBirak> sahip(cocuklar);
  std::vector<Window> l;
  for (unsigned int i = 0; i < adet; ++i) {
    XWindowAttributes o{};
    // Menus and tooltips are override-redirect; unmapped windows are not on screen.
    if (!XGetWindowAttributes(d, cocuklar[i], &o) || o.override_redirect || o.map_state != IsViewable) continue;
    if (sinifi_var(d, cocuklar[i])) {
      l.push_back(cocuklar[i]);
      continue;
    }
    Window *torunlar = nullptr;
    unsigned int tadet = 0;
    if (!XQueryTree(d, cocuklar[i], &kok, &ata, &torunlar, &tadet)) continue;
    std::unique_ptr<Window, XBirak> tsahip(torunlar);
    for (unsigned int j = 0; j < tadet; ++j) {
      if (sinifi_var(d, torunlar[j])) {
        l.push_back(torunlar[j]);
        break;
      }
    }
  }
  return l;
}

constexpr const char* BAGLANILAMADI = "X11 ekranına bağlanılamadı.";

class X11Pencereler : public Pencereler {
 public:
  explicit X11Pencereler(std::string ekran) : ekran_(std::move(ekran)) {}

  Liste listele() override {
    X11Baglanti d(ekran_);
    if (!d) return {{false, BAGLANILAMADI}, {}};
    std::vector<Window> adaylar;
    if (ewmh_yoneticisi_var(d.get())) {
      for (unsigned long w : ozellik(d.get(), DefaultRootWindow(d.get()), "_NET_CLIENT_LIST", XA_WINDOW)) {
        adaylar.push_back(static_cast<Window>(w));
      }
    } else {
      adaylar = ust_pencereler(d.get());
    }
    Liste l{{true, ""}, {}};
    for (Window w : adaylar) {
      if (auto p = pencere_oku(d.get(), w)) l.pencereler.push_back(std::move(*p));
    }
    // A window that closed while it was read only leaves the list; that is no failure.
    d.sorunsuz();
    return l;
  }

  BetikSonucu kapat(const Pencere& pencere) override {
    X11Baglanti d(ekran_);
    if (!d) return {false, BAGLANILAMADI};
    Window w = 0;
    try {
      w = static_cast<Window>(std::stoul(pencere.kimlik, nullptr, 16));
    } catch (const std::exception&) {
      return {false, "Pencere kimliği okunamadı."};
    }
    Display* x = d.get();
    const Window kok = DefaultRootWindow(x);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.format = 32;
    e.xclient.window = w;
    const Atom yonetici_kapatir = XInternAtom(x, "_NET_CLOSE_WINDOW", False);
    if (ewmh_yoneticisi_var(x) && icerir(ozellik(x, kok, "_NET_SUPPORTED", XA_ATOM), yonetici_kapatir)) {
      // The manager closes it the way its own close button does; source 2: on the user's behalf.
      e.xclient.message_type = yonetici_kapatir;
      e.xclient.data.l[0] = CurrentTime;
      e.xclient.data.l[1] = 2;
      XSendEvent(x, kok, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      Atom* protokoller = nullptr;
      int adet = 0;
      const Atom sil = XInternAtom(x, "WM_DELETE_WINDOW", False);
      bool istiyor = false;
      if (XGetWMProtocols(x, w, &protokoller, &adet)) {
        istiyor = std::find(protokoller, protokoller + adet, sil) != protokoller + adet;
        XFree(protokoller);
      }
      if (!d.sorunsuz()) return {false, "Pencere artık açık değil."};
      if (!istiyor) return {false, "Bu pencere kapatma isteği almıyor; zorla kapatılmadı."};
      e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
      e.xclient.data.l[0] = static_cast<long>(sil);
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(x, w, False, NoEventMask, &e);
    }
    if (!d.sorunsuz()) return {false, "Pencere artık açık değil."};
    return {true, ""};
  }

 private:
  std::string ekran_;
};

}  // namespace

}  // namespace ostrevo::platform

namespace ostrevo::masaustu_modulu {

std::shared_ptr<platform::Pencereler> x11_pencereleri(const std::string& ekran) {
  return platform::ulasilirsa<platform::X11Pencereler>(ekran);
}

}  // namespace ostrevo::masaustu_modulu
