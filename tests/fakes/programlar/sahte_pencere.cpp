// Minimal X programs for window tests.
//   sahte_pencere DISPLAY CLASS kapanir|kapanmaz|panel
//     one window of the class given, taking part in WM_DELETE_WINDOW with "kapanir", typed as a
//     panel with "panel", naming its process (_NET_WM_PID); prints "hazir" once it is on screen and
//     exits 0 when asked to close.
//   sahte_pencere DISPLAY yonetici
//     a bare EWMH window manager: maps what asks to be mapped, keeps _NET_CLIENT_LIST, and turns
//     _NET_CLOSE_WINDOW into the window's own close request; prints "hazir" once it manages.
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Atom atom(Display* d, const char* ad) { return XInternAtom(d, ad, False); }

void pencere_listesi_yaz(Display* d, Atom ad, const std::vector<Window>& l) {
  XChangeProperty(d, DefaultRootWindow(d), ad, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(l.data()), static_cast<int>(l.size()));
}

int yonetici(Display* d) {
  const Window kok = DefaultRootWindow(d);
  XSelectInput(d, kok, SubstructureRedirectMask | SubstructureNotifyMask);
  const Window kontrol = XCreateSimpleWindow(d, kok, 0, 0, 1, 1, 0, 0, 0);
  pencere_listesi_yaz(d, atom(d, "_NET_SUPPORTING_WM_CHECK"), {kontrol});
  XChangeProperty(d, kontrol, atom(d, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&kontrol), 1);
  Atom desteklenen[] = {atom(d, "_NET_CLIENT_LIST"), atom(d, "_NET_CLOSE_WINDOW")};
  XChangeProperty(d, kok, atom(d, "_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(desteklenen), 2);
  XSync(d, False);
  std::puts("hazir");
  std::fflush(stdout);
  std::vector<Window> istemciler;
  for (XEvent e;;) {
    XNextEvent(d, &e);
    if (e.type == MapRequest) {
      XMapWindow(d, e.xmaprequest.window);
      istemciler.push_back(e.xmaprequest.window);
      pencere_listesi_yaz(d, atom(d, "_NET_CLIENT_LIST"), istemciler);
    } else if (e.type == DestroyNotify || e.type == UnmapNotify) {
      const Window w = e.type == DestroyNotify ? e.xdestroywindow.window : e.xunmap.window;
      istemciler.erase(std::remove(istemciler.begin(), istemciler.end(), w), istemciler.end());
      pencere_listesi_yaz(d, atom(d, "_NET_CLIENT_LIST"), istemciler);
    } else if (e.type == ClientMessage && e.xclient.message_type == atom(d, "_NET_CLOSE_WINDOW")) {
      std::printf("kapat 0x%lx\n", static_cast<unsigned long>(e.xclient.window));
      std::fflush(stdout);
      XEvent istek{};
      istek.xclient.type = ClientMessage;
      istek.xclient.window = e.xclient.window;
      istek.xclient.message_type = atom(d, "WM_PROTOCOLS");
      istek.xclient.format = 32;
      istek.xclient.data.l[0] = static_cast<long>(atom(d, "WM_DELETE_WINDOW"));
      istek.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, e.xclient.window, False, NoEventMask, &istek);
      XFlush(d);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  alarm(60);  // never outlives a broken test
  Display* d = XOpenDisplay(argv[1]);
  if (!d) return 3;
  if (std::strcmp(argv[2], "yonetici") == 0) return yonetici(d);
  if (argc != 4) return 2;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 80, 60, 0, 0, 0);
  char ornek[] = "sahte";
  XClassHint sinif{ornek, argv[2]};
  XSetClassHint(d, w, &sinif);
  const long pid = getpid();
  XChangeProperty(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  Atom sil = XInternAtom(d, "WM_DELETE_WINDOW", False);
  if (std::strcmp(argv[3], "kapanir") == 0) XSetWMProtocols(d, w, &sil, 1);
  if (std::strcmp(argv[3], "panel") == 0) {
    Atom panel = atom(d, "_NET_WM_WINDOW_TYPE_DOCK");
    XChangeProperty(d, w, atom(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&panel), 1);
  }
  XSelectInput(d, w, StructureNotifyMask);
  XMapWindow(d, w);
  for (XEvent e;;) {
    XNextEvent(d, &e);
    if (e.type == MapNotify) {
      std::puts("hazir");
      std::fflush(stdout);
    } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == sil) {
      XCloseDisplay(d);
      return 0;
    }
  }
}
