/*
 * Wraps the desktop portal's D-Bus calls so that code without a main loop of its own can use them
 * in a blocking style. PortalBaglantisi opens a separate session bus connection, and iste() sends
 * a request, subscribes to its Response signal through Abonelik and turns the caller's main
 * context in bekle() until the answer, the deadline or a stop. The signal callback runs inside
 * that turning and fills an IstekDurumu, which is how the answer reaches the waiting code. When a
 * wait is given up and the caller wants late answers, the subscription, the state and the duty to
 * close the connection pass to a detached thread.
 */
#include "app/masaustu_modulu/portal.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/masaustu_modulu/parcalar.h"

namespace ostrevo::masaustu_modulu {

namespace {

using Saat = std::chrono::steady_clock;

struct HataSil {
  void operator()(GError* e) const { g_error_free(e); }
};

// Edits the error in place, dropping the D-Bus error name that GIO puts before the remote text.
// The result is a copy, so it stays valid after the caller's HataSil guard frees the error.
std::string hata_metni(GError* e) {
  if (!e) return "bilinmeyen hata";
  g_dbus_error_strip_remote_error(e);
  return e->message;
}

// The timers below exist only to end a blocking iteration, so their callback has nothing to do but
// remove itself.
gboolean hicbir_sey(gpointer) { return G_SOURCE_REMOVE; }

}  // namespace

std::optional<std::string> sonuc_metni(GVariant* sonuclar, const char* anahtar) {
  if (!sonuclar) return std::nullopt;
  // The lookup accepts a value of whatever type and returns a new reference, which Degisken
  // releases. The type is tested next because g_variant_get_string may only be used on string-like
  // values.
  Degisken deger(g_variant_lookup_value(sonuclar, anahtar, nullptr));
  if (!deger) return std::nullopt;
  if (!g_variant_is_of_type(deger.get(), G_VARIANT_TYPE_STRING) &&
      !g_variant_is_of_type(deger.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
    return std::nullopt;
  }
  return std::string(g_variant_get_string(deger.get(), nullptr));
}

PortalBaglantisi::PortalBaglantisi(GMainContext* baglam) : baglam_(baglam) {
  GError* e = nullptr;
  gchar* adres = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!adres) {
    std::unique_ptr<GError, HataSil> h(e);
    throw std::runtime_error("oturum veriyolu yok: " + hata_metni(e));
  }
  // Made under our context, so the connection's end ("closed") is announced there too.
  g_main_context_push_thread_default(baglam_);
  // A private connection, not GIO's shared one, so closing it disturbs nobody else in the process.
  // The message bus flag makes GIO register with the bus, which yields the unique name
  // nesne_yolu() needs.
  baglanti_ = g_dbus_connection_new_for_address_sync(
      adres, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e);
  g_main_context_pop_thread_default(baglam_);
  g_free(adres);
  if (!baglanti_) {
    std::unique_ptr<GError, HataSil> h(e);
    throw std::runtime_error("oturum veriyoluna bağlanılamadı: " + hata_metni(e));
  }
}

PortalBaglantisi::~PortalBaglantisi() {
  // After a handover the late-answer thread still listens here, so only our own reference is
  // dropped and the closing is left to it.
  if (!devredildi_) g_dbus_connection_close_sync(baglanti_, nullptr, nullptr);
  g_object_unref(baglanti_);
}

Degisken PortalBaglantisi::cagir(const char* nesne, const char* arayuz, const char* yontem, GVariant* argumanlar,
                                 int sure_ms) {
  GError* e = nullptr;
  // No reply type is demanded, so a reply of another shape is not an error here; callers check the
  // type before unpacking.
  GVariant* yanit = g_dbus_connection_call_sync(baglanti_, PORTAL_SERVISI, nesne, arayuz, yontem, argumanlar, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, sure_ms, nullptr, &e);
  if (!yanit) {
    std::unique_ptr<GError, HataSil> h(e);
    throw std::runtime_error(hata_metni(e));
  }
  return Degisken(yanit);
}

bool PortalBaglantisi::sunar(const char* arayuz) {
  try {
    // The version number itself is ignored. An error or a timeout counts as not offered, so a
    // hanging portal costs up to CAGRI_SURESI_MS.
    cagir(PORTAL_YOLU, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", arayuz, "version"));
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// Gives for example "ostrevo_4242_1_987654": process id, counter, random number. Just letters,
// digits and underscores, as an object path element requires; the atomic counter keeps tokens
// apart across threads.
std::string PortalBaglantisi::jeton() {
  static std::atomic<unsigned> sayac{0};
  return "ostrevo_" + std::to_string(::getpid()) + "_" + std::to_string(++sayac) + "_" +
         std::to_string(g_random_int());
}

// With unique name ":1.42", type "request" and token "t1" the result is
// "/org/freedesktop/portal/desktop/request/1_42/t1". It must match the portal's own naming
// exactly, or the early subscription in iste() hears nothing.
std::string PortalBaglantisi::nesne_yolu(const char* tur, const std::string& jeton) const {
  // ":1.42" appears as "1_42".
  std::string gonderen = g_dbus_connection_get_unique_name(baglanti_);
  if (!gonderen.empty() && gonderen[0] == ':') gonderen.erase(0, 1);
  for (char& c : gonderen) {
    if (c == '.') c = '_';
  }
  return std::string(PORTAL_YOLU) + "/" + tur + "/" + gonderen + "/" + jeton;
}

bool PortalBaglantisi::bekle(const std::function<bool()>& bitti, std::chrono::milliseconds sure,
                             const std::function<bool()>& durmali) {
  const auto son = Saat::now() + sure;
  // `bitti` is tested before the stop and the deadline, so an answer that is already in wins over
  // both.
  while (!bitti()) {
    if (durmali && durmali()) return false;
    // Rounded up: with 0.4 ms left the timer gets 1 ms, where truncation would give 0 and end the
    // wait early.
    const auto kalan = std::chrono::ceil<std::chrono::milliseconds>(son - Saat::now());
    if (kalan.count() <= 0) return false;
    // Wakes the blocking iteration at the deadline at the latest.
    GSource* zamanlayici = g_timeout_source_new(static_cast<guint>(kalan.count()));
    g_source_set_callback(zamanlayici, hicbir_sey, nullptr, nullptr);
    g_source_attach(zamanlayici, baglam_);
    // One iteration may serve an unrelated event, so the loop tests again and arms a new timer for
    // the time that remains. The old timer is destroyed each round, or unfired ones would pile up
    // in the context.
    g_main_context_iteration(baglam_, TRUE);
    g_source_destroy(zamanlayici);
    g_source_unref(zamanlayici);
  }
  return true;
}

Abonelik::Abonelik(PortalBaglantisi& b, const char* arayuz, const char* uye, const char* nesne,
                   GDBusSignalCallback geri, void* veri)
    : baglanti_(b.get()) {
  // The callback runs on the main context that is the thread's default when subscribing.
  g_main_context_push_thread_default(b.baglam());
  kimlik_ = g_dbus_connection_signal_subscribe(baglanti_, PORTAL_SERVISI, arayuz, uye, nesne, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, geri, veri, nullptr);
  g_main_context_pop_thread_default(b.baglam());
}

// Holds a plain pointer without a reference, so the connection must still be alive when this runs.
Abonelik::~Abonelik() { g_dbus_connection_signal_unsubscribe(baglanti_, kimlik_); }

namespace {

// Shared between iste() and a possible late-answer thread, because the signal callback writes to
// it through a raw pointer for as long as the subscription lives.
struct IstekDurumu {
  bool geldi = false;
  PortalYaniti yanit;
};

void yanit_geldi(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* p, gpointer v) {
  auto* d = static_cast<IstekDurumu*>(v);
  // The first well-formed answer wins; later ones and those of another type are ignored, and the
  // wait goes on.
  if (d->geldi || !g_variant_is_of_type(p, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* sonuclar = nullptr;
  g_variant_get(p, "(u@a{sv})", &d->yanit.kod, &sonuclar);
  d->yanit.sonuclar.reset(sonuclar);
  d->geldi = true;
}

// What a given-up request leaves listening: its own references to the connection and the context.
struct GecDinleme {
  GDBusConnection* baglanti;
  GMainContext* baglam;
  std::shared_ptr<IstekDurumu> d;
  std::unique_ptr<Abonelik> abonelik;
  std::function<void(PortalYaniti)> geri;

  // Runs on the detached thread, so an exception leaving `geri` would end the program. It ends on
  // an answer, a closed connection or the time limit.
  void calis() {
    const auto son = Saat::now() + GEC_YANIT_SURESI;
    while (!d->geldi && !g_dbus_connection_is_closed(baglanti) && Saat::now() < son) {
      const auto kalan = std::chrono::ceil<std::chrono::milliseconds>(son - Saat::now());
      // Capped at one second, so a closed connection is noticed soon even if its end wakes nothing
      // in this context.
      GSource* zamanlayici = g_timeout_source_new(static_cast<guint>(std::min<long long>(kalan.count(), 1000)));
      g_source_set_callback(zamanlayici, hicbir_sey, nullptr, nullptr);
      g_source_attach(zamanlayici, baglam);
      g_main_context_iteration(baglam, TRUE);
      g_source_destroy(zamanlayici);
      g_source_unref(zamanlayici);
    }
    // The subscription goes first: it uses the connection, and its callback writes to the state
    // that is moved out next.
    abonelik.reset();
    if (d->geldi) geri(std::move(d->yanit));
    g_dbus_connection_close_sync(baglanti, nullptr, nullptr);
    g_object_unref(baglanti);
    g_main_context_unref(baglam);
  }
};

}  // namespace

std::optional<PortalYaniti> PortalBaglantisi::iste(const char* arayuz, const char* yontem,
                                                   const std::function<GVariant*(const std::string&)>& argumanlar,
                                                   std::chrono::milliseconds sure,
                                                   const std::function<bool()>& durmali,
                                                   std::function<void(PortalYaniti)> gec_yanit) {
  auto d = std::make_shared<IstekDurumu>();
  const std::string j = jeton();
  // Subscribed before the call: the answer may follow the call's reply at once.
  std::string tutamak = nesne_yolu("request", j);
  // Declared after `d` and so destroyed before it: if the call below throws, the callback can no
  // longer reach freed state.
  auto abonelik = std::make_unique<Abonelik>(*this, "org.freedesktop.portal.Request", "Response", tutamak.c_str(),
                                             yanit_geldi, d.get());
  const Degisken cevap = cagir(PORTAL_YOLU, arayuz, yontem, argumanlar(j));
  if (g_variant_is_of_type(cevap.get(), G_VARIANT_TYPE("(o)"))) {
    const gchar* verilen = nullptr;
    g_variant_get(cevap.get(), "(&o)", &verilen);
    // A portal older than handle tokens names the request itself.
    if (tutamak != verilen) {
      // `verilen` points into `cevap`, so the path is copied. The new subscription fills the same
      // `d`, and the wait below need not know which path answered.
      tutamak = verilen;
      abonelik.reset();
      abonelik = std::make_unique<Abonelik>(*this, "org.freedesktop.portal.Request", "Response", tutamak.c_str(),
                                            yanit_geldi, d.get());
    }
  }
  if (!bekle([&] { return d->geldi; }, sure, durmali)) {
    try {
      // Limited to one second, so an unresponsive portal cannot hold up a caller that has already
      // given up.
      cagir(tutamak.c_str(), "org.freedesktop.portal.Request", "Close", nullptr, 1000);
    } catch (const std::runtime_error&) {
      // Already gone: nothing is left to close.
    }
    if (gec_yanit && !d->geldi) {
      // From here the connection is on loan to the thread, which closes it when done, so this
      // object should make no further requests. The extra references let the caller destroy this
      // object and release its context at once.
      devredildi_ = true;
      auto gec = std::make_unique<GecDinleme>(GecDinleme{G_DBUS_CONNECTION(g_object_ref(baglanti_)),
                                                         g_main_context_ref(baglam_), d, std::move(abonelik),
                                                         std::move(gec_yanit)});
      std::thread([gec = std::move(gec)] { gec->calis(); }).detach();
    }
    if (!d->geldi) return std::nullopt;
  }
  return std::move(d->yanit);
}

bool portal_sunar(const char* arayuz) {
  GMainContext* baglam = g_main_context_new();
  bool var = false;
  try {
    // Scoped to the try block, so the connection is closed before the context it was made under is
    // released.
    PortalBaglantisi b(baglam);
    var = b.sunar(arayuz);
  } catch (const std::runtime_error&) {
  }
  g_main_context_unref(baglam);
  return var;
}

}  // namespace ostrevo::masaustu_modulu
