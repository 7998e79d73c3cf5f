/*
 * Turns presses of a global shortcut, reported by the desktop portal as D-Bus signals, into calls
 * of a given action. calistir() does all the work on its caller's thread: it creates a session,
 * subscribes to Activated, binds the shortcut, then waits on the object's main context and runs
 * the action once per counted press. durdur() may come from another thread; it sets a flag and
 * wakes that context, which ends whichever wait is in progress. Local guard objects close the
 * session and mark the end on return and on exceptions alike.
 */
#include "app/masaustu_modulu/portal_kanca.h"

#include <stdexcept>

#include "app/masaustu_modulu/parcalar.h"
#include "app/masaustu_modulu/portal.h"
#include "app/masaustu_modulu/tus_simgesi.h"

// Last: Xlib's macros.
#include <X11/Xlib.h>

namespace ostrevo::masaustu {

namespace {

using masaustu_modulu::Degisken;
using masaustu_modulu::KISAYOL_ARAYUZU;
using masaustu_modulu::PORTAL_YOLU;
using masaustu_modulu::PortalBaglantisi;
using namespace std::chrono_literals;

// Opening a session asks nobody.
constexpr auto OTURUM_SURESI = 20s;
// The desktop entry's name, which the desktop shows beside the shortcut.
constexpr const char* UYGULAMA_KIMLIGI = "ostrevo";

// Returns a floating reference, which the g_variant_new call it is passed to takes over.
GVariant* secenekler(const std::string& jeton, const char* ek_anahtar = nullptr, const std::string& ek_deger = {}) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(jeton.c_str()));
  if (ek_anahtar) g_variant_builder_add(&b, "{sv}", ek_anahtar, g_variant_new_string(ek_deger.c_str()));
  return g_variant_builder_end(&b);
}

// A count, not a flag: two presses served in one wake-up still run the action twice.
struct Basilma {
  std::string oturum;
  int bekleyen = 0;
};

void basildi(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* p, gpointer v) {
  auto* b = static_cast<Basilma*>(v);
  if (!g_variant_is_of_type(p, G_VARIANT_TYPE("(osta{sv})"))) return;
  const gchar* oturum = nullptr;
  const gchar* kimlik = nullptr;
  g_variant_get(p, "(&o&st@a{sv})", &oturum, &kimlik, nullptr, nullptr);
  // Activated is subscribed on the portal's common object, not on the session's, so both the
  // session and the shortcut id must match. The two strings are borrowed from `p` and are not
  // kept.
  if (b->oturum == oturum && g_strcmp0(kimlik, KISAYOL_KIMLIGI) == 0) ++b->bekleyen;
}

}  // namespace

std::string portal_tetigi(const Kisayol& kisayol) {
  // Null for NoSymbol, which tus_simgesi() gives for a named key it does not know. The modifier
  // order below is fixed: Ctrl and Shift with space give "CTRL+SHIFT+space".
  const char* ad = XKeysymToString(tus_simgesi(kisayol));
  if (!ad) throw std::runtime_error("bu tuşun adı yok");
  std::string t;
  if (kisayol.degistiriciler & CTRL) t += "CTRL+";
  if (kisayol.degistiriciler & ALT) t += "ALT+";
  if (kisayol.degistiriciler & SHIFT) t += "SHIFT+";
  if (kisayol.degistiriciler & CMD) t += "LOGO+";
  return t + ad;
}

// The context is made here and not in calistir(), so durdur() has something to wake even before
// the run begins.
PortalKanca::PortalKanca(std::chrono::milliseconds baglama_suresi)
    : baglam_(g_main_context_new()), sure_(baglama_suresi) {}

PortalKanca::~PortalKanca() { g_main_context_unref(baglam_); }

void PortalKanca::durdur() {
  // The flag must be set before the wake-up; the other way round, the waiting thread could wake,
  // see no stop and block again. It is not reset, so a stopped object does not run again.
  durdu_ = true;
  g_main_context_wakeup(baglam_);
}

void PortalKanca::calistir(const Kisayol& kisayol, const std::function<void()>& eylem) {
  // Declared first and so destroyed last: `bitti_` turns true only after the session and the
  // connection have been dealt with, also when an exception leaves.
  struct Bitir {
    std::atomic<bool>& b;
    ~Bitir() { b = true; }
  } bitir{bitti_};
  if (durdu_) return;
  // Done before connecting, so a key without a name fails before the user is asked anything.
  const std::string tetik = portal_tetigi(kisayol);
  PortalBaglantisi b(baglam_);
  const auto durmali = [this] { return durdu_.load(); };

  // A program outside a sandbox names itself before its first portal call; portals older than
  // this registry do not have it, and work without.
  try {
    b.cagir(PORTAL_YOLU, "org.freedesktop.host.portal.Registry", "Register",
            g_variant_new("(s@a{sv})", UYGULAMA_KIMLIGI, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  } catch (const std::runtime_error&) {
  }

  // Names the session, while the token `j` that iste() passes in names just the request that
  // creates it.
  const std::string oturum_jetonu = PortalBaglantisi::jeton();
  auto yanit = b.iste(
      KISAYOL_ARAYUZU, "CreateSession",
      [&](const std::string& j) {
        return g_variant_new("(@a{sv})", secenekler(j, "session_handle_token", oturum_jetonu));
      },
      OTURUM_SURESI, durmali);
  if (!yanit) {
    // iste() returns nullopt for a stop as well as for a timeout; only the flag tells them apart,
    // and a stop is no error.
    if (durdu_) return;
    throw std::runtime_error("Masaüstü portalı kısayol oturumunu zamanında açmadı");
  }
  if (yanit->kod != 0) throw std::runtime_error("Masaüstü portalı kısayol oturumunu reddetti");
  Basilma basilma;
  basilma.oturum = masaustu_modulu::sonuc_metni(yanit->sonuclar.get(), "session_handle").value_or("");
  // The handle is used as an object path in BindShortcuts and Close, where GLib requires a valid
  // one. An answer without a handle fails here too.
  if (!g_variant_is_object_path(basilma.oturum.c_str())) {
    throw std::runtime_error("Masaüstü portalı kısayol oturumunu bildirmedi");
  }
  // Made after `b` and `basilma`, so both still exist when it closes the session. The exception is
  // caught because one leaving a destructor would end the program.
  struct OturumuKapat {
    PortalBaglantisi& b;
    const std::string& oturum;
    ~OturumuKapat() {
      try {
        b.cagir(oturum.c_str(), "org.freedesktop.portal.Session", "Close", nullptr, 1000);
      } catch (const std::runtime_error&) {
        // Gone with the portal: nothing left to close.
      }
    }
  } kapat{b, basilma.oturum};

  // Subscribed before binding, so a press right after the desktop accepts is not lost; it is
  // counted and run once the loop below starts.
  const masaustu_modulu::Abonelik abonelik(b, KISAYOL_ARAYUZU, "Activated", PORTAL_YOLU, basildi, &basilma);

  yanit = b.iste(
      KISAYOL_ARAYUZU, "BindShortcuts",
      [&](const std::string& j) {
        GVariantBuilder ozellik;
        g_variant_builder_init(&ozellik, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&ozellik, "{sv}", "description", g_variant_new_string("Dinlemeyi aç ya da kapat"));
        g_variant_builder_add(&ozellik, "{sv}", "preferred_trigger", g_variant_new_string(tetik.c_str()));
        GVariantBuilder kisayollar;
        g_variant_builder_init(&kisayollar, G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_builder_add(&kisayollar, "(s@a{sv})", KISAYOL_KIMLIGI, g_variant_builder_end(&ozellik));
        return g_variant_new("(o@a(sa{sv})s@a{sv})", basilma.oturum.c_str(), g_variant_builder_end(&kisayollar), "",
                             secenekler(j));
      },
      sure_, durmali);
  if (!yanit) {
    if (durdu_) return;
    throw std::runtime_error("Masaüstü kısayolu zamanında onaylanmadı");
  }
  if (yanit->kod != 0) throw std::runtime_error("Masaüstü kısayolu bağlamayı reddetti");
  hazir_ = true;

  while (!durdu_) {
    // The 24 hours are no limit on the shortcut: when they pass, the outer loop just waits again.
    b.bekle([&] { return basilma.bekleyen > 0 || g_dbus_connection_is_closed(b.get()); }, 24h, durmali);
    // The action runs on this thread, so presses made meanwhile wait in the context until the next
    // bekle(). A stop is honoured between two presses, and those already counted run before a lost
    // connection is reported.
    for (; basilma.bekleyen > 0 && !durdu_; --basilma.bekleyen) eylem();
    if (g_dbus_connection_is_closed(b.get())) throw std::runtime_error("oturum veriyoluyla bağlantı koptu");
  }
}

}  // namespace ostrevo::masaustu

namespace ostrevo::masaustu_modulu {

std::shared_ptr<masaustu::Kanca> portal_kancasi() {
  // The probe uses a short-lived connection of its own; the hook opens another when calistir()
  // runs.
  return portal_sunar(KISAYOL_ARAYUZU) ? std::make_shared<masaustu::PortalKanca>() : nullptr;
}

}  // namespace ostrevo::masaustu_modulu
