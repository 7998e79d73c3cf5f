// A client of the XDG desktop portal (org.freedesktop.portal.Desktop on the session bus), the only
// way a Wayland session lets a program capture the screen or own a global shortcut. Each user has
// a bus connection of its own whose signals are served on a main context of its own, so it never
// depends on (or disturbs) the tray's GTK loop.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ostrevo::masaustu_modulu {

inline constexpr const char* PORTAL_SERVISI = "org.freedesktop.portal.Desktop";
inline constexpr const char* PORTAL_YOLU = "/org/freedesktop/portal/desktop";
inline constexpr const char* EKRAN_ARAYUZU = "org.freedesktop.portal.Screenshot";
inline constexpr const char* KISAYOL_ARAYUZU = "org.freedesktop.portal.GlobalShortcuts";
// A method call answers at once (a request's answer comes later as a signal); a portal that has
// to start first is given a few seconds.
inline constexpr int CAGRI_SURESI_MS = 5000;
// How long an answer that came too late is still listened for.
inline constexpr std::chrono::seconds GEC_YANIT_SURESI{60};

struct DegiskenSil {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Degisken = std::unique_ptr<GVariant, DegiskenSil>;

// A request's answer: 0 done, 1 cancelled by the user, 2 ended otherwise; its results are a{sv}.
struct PortalYaniti {
  guint32 kod = 2;
  Degisken sonuclar;
};

// A string (or object path) from a{sv} results; nullopt when absent or of another type.
std::optional<std::string> sonuc_metni(GVariant* sonuclar, const char* anahtar);

class PortalBaglantisi {
 public:
  // Connects to the session bus; throws std::runtime_error when there is none. Signals are served
  // on `baglam` (owned by the caller, who may wake it from another thread).
  explicit PortalBaglantisi(GMainContext* baglam);
  ~PortalBaglantisi();
  PortalBaglantisi(const PortalBaglantisi&) = delete;
  PortalBaglantisi& operator=(const PortalBaglantisi&) = delete;

  GDBusConnection* get() const { return baglanti_; }
  GMainContext* baglam() const { return baglam_; }

  // Whether the portal offers `arayuz`: its version property answers within a short limit.
  bool sunar(const char* arayuz);

  // Calls a method on the portal object, waiting at most `sure_ms`; throws std::runtime_error
  // with the bus's error text. `argumanlar` is consumed.
  Degisken cagir(const char* nesne, const char* arayuz, const char* yontem, GVariant* argumanlar,
                 int sure_ms = CAGRI_SURESI_MS);

  // A method that answers through an org.freedesktop.portal.Request: `argumanlar(jeton)` builds
  // the call's arguments, whose options must carry handle_token = jeton. Waits for the Response up
  // to `sure`, or until `durmali()` holds after a wake-up; nullopt then, and the request is closed.
  // A portal may still answer after that (and act on the request: write a file): with `gec_yanit`,
  // a thread of its own keeps this connection listening for up to GEC_YANIT_SURESI and hands such
  // an answer to it; the connection is then closed by that thread.
  std::optional<PortalYaniti> iste(const char* arayuz, const char* yontem,
                                   const std::function<GVariant*(const std::string& jeton)>& argumanlar,
                                   std::chrono::milliseconds sure, const std::function<bool()>& durmali = {},
                                   std::function<void(PortalYaniti)> gec_yanit = {});

  // A token unique in this process, valid in an object path.
  static std::string jeton();
  // Where the portal puts the request or session named by `jeton` of this connection.
  std::string nesne_yolu(const char* tur, const std::string& jeton) const;

  // Serves the main context until `bitti()` holds, `sure` passes, or `durmali()` holds after a
  // wake-up; true when `bitti()` held.
  bool bekle(const std::function<bool()>& bitti, std::chrono::milliseconds sure,
             const std::function<bool()>& durmali = {});

 private:
  GMainContext* baglam_;
  GDBusConnection* baglanti_ = nullptr;
  bool devredildi_ = false;  // a late-answer thread owns the connection's closing
};

// A subscription to the portal's signals for as long as it lives, served on the connection's main
// context. GLib skips a callback whose subscription is gone, so `veri` need only outlive this.
class Abonelik {
 public:
  Abonelik(PortalBaglantisi& b, const char* arayuz, const char* uye, const char* nesne, GDBusSignalCallback geri,
           void* veri);
  ~Abonelik();
  Abonelik(const Abonelik&) = delete;
  Abonelik& operator=(const Abonelik&) = delete;

 private:
  GDBusConnection* baglanti_;
  guint kimlik_;
};

}  // namespace ostrevo::masaustu_modulu
