/*
 * Serves the screenshot and global-shortcut portal interfaces on a private session bus, so that a
 * real D-Bus client can be driven by a test. OzelVeriyolu has to come up first, since SahtePortal
 * connects to the session bus address it sets. The SahtePortal constructor starts a thread with
 * its own main loop, where cagri routes the incoming method calls. A portal call first returns a
 * request path; its result follows as a Response signal on that path, when the script gives one.
 * Test threads set the script and read what was recorded under kilit_.
 */
#include "tests/fakes/linux/sahte_portal.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>

namespace ostrevo::sahte {

namespace {

constexpr const char* YOL = "/org/freedesktop/portal/desktop";

// SahtePortal picks these interfaces by position: 0 is Screenshot, 1 GlobalShortcuts, 2 Session.
// Reordering them here would register the wrong ones.
constexpr const char* XML = R"xml(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session"><method name="Close"/></interface>
</node>)xml";

}  // namespace

// Null when dbus-daemon is not in PATH. The lookup comes first because g_test_dbus_up, called by
// the constructor, launches that program and returns no status.
std::unique_ptr<OzelVeriyolu> OzelVeriyolu::ac() {
  gchar* program = g_find_program_in_path("dbus-daemon");
  if (!program) return nullptr;
  g_free(program);
  return std::make_unique<OzelVeriyolu>();
}

// Paints the left g / 2 columns red and the rest blue: with g = 5, columns 0 and 1 are red and 2
// to 4 blue. yol must be absolute, as g_filename_to_uri requires.
std::string png_yaz(const std::string& yol, int g, int y) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, g, y);
  guint8* piksel = gdk_pixbuf_get_pixels(p);
  const int adim = gdk_pixbuf_get_rowstride(p);
  for (int sy = 0; sy < y; ++sy) {
    for (int s = 0; s < g; ++s) {
      // Rows are stepped by adim, not g * 3, because a pixbuf row may end in padding bytes.
      guint8* q = piksel + sy * adim + s * 3;
      q[0] = s < g / 2 ? 255 : 0;
      q[1] = 0;
      q[2] = s < g / 2 ? 0 : 255;
    }
  }
  gdk_pixbuf_save(p, yol.c_str(), "png", nullptr, nullptr);
  g_object_unref(p);
  gchar* u = g_filename_to_uri(yol.c_str(), nullptr, nullptr);
  std::string uri(u);
  g_free(u);
  return uri;
}

OzelVeriyolu::OzelVeriyolu() : veriyolu_(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(veriyolu_); }

OzelVeriyolu::~OzelVeriyolu() {
  g_test_dbus_down(veriyolu_);
  g_object_unref(veriyolu_);
}

// The thread opens and closes the connection and owns the name; the constructor waits, at most 20
// seconds, until the name is acquired or the attempt has failed. sunulan picks the interfaces to
// register, so a portal lacking one of them can be played.
SahtePortal::SahtePortal(Sunulan sunulan) : sunulan_(sunulan), baglam_(g_main_context_new()) {
  std::mutex hazir_kilidi;
  bool basladi = false;
  is_ = std::thread([&, this] {
    // GDBus delivers the method calls and name callbacks set up below to the context that is the
    // thread's default at that moment, so this must come before them.
    g_main_context_push_thread_default(baglam_);
    gchar* adres = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A connection of its own rather than the shared one from g_bus_get gives the portal a unique
    // name separate from that of a client in the same process.
    baglanti_ = adres ? g_dbus_connection_new_for_address_sync(
                            adres, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                            nullptr, nullptr, nullptr)
                      : nullptr;
    g_free(adres);
    GDBusNodeInfo* bilgi = g_dbus_node_info_new_for_xml(XML, nullptr);
    static const GDBusInterfaceVTable vt = {&SahtePortal::cagri, &SahtePortal::ozellik, nullptr, {}};
    guint ad = 0;
    if (baglanti_) {
      // Objects are registered before the name is requested, so a client that sees the name can
      // already call them.
      if (sunulan_.ekran) g_dbus_connection_register_object(baglanti_, YOL, bilgi->interfaces[0], &vt, this, nullptr, nullptr);
      if (sunulan_.kisayol) g_dbus_connection_register_object(baglanti_, YOL, bilgi->interfaces[1], &vt, this, nullptr, nullptr);
      ad = g_bus_own_name_on_connection(
          baglanti_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer v) { static_cast<SahtePortal*>(v)->ad_alindi_ = true; },
          [](GDBusConnection*, const gchar*, gpointer v) { static_cast<SahtePortal*>(v)->bitti_ = true; }, this,
          nullptr);
    } else {
      bitti_ = true;
    }
    while (!bitti_ && !ad_alindi_) g_main_context_iteration(baglam_, TRUE);
    {
      std::lock_guard k(hazir_kilidi);
      basladi = true;
    }
    degisti_.notify_all();
    while (!bitti_) g_main_context_iteration(baglam_, TRUE);
    if (ad) g_bus_unown_name(ad);
    if (baglanti_) {
      g_dbus_connection_close_sync(baglanti_, nullptr, nullptr);
      g_object_unref(baglanti_);
    }
    g_dbus_node_info_unref(bilgi);
    while (g_main_context_iteration(baglam_, FALSE)) {
    }
    g_main_context_pop_thread_default(baglam_);
  });
  std::unique_lock k(hazir_kilidi);
  degisti_.wait_for(k, std::chrono::seconds(20), [&] { return basladi; });
}

SahtePortal::~SahtePortal() {
  bitti_ = true;
  // The loop may be blocked inside g_main_context_iteration and would not notice bitti_ without
  // this wakeup. The join then keeps baglam_ alive until the thread is done with it.
  g_main_context_wakeup(baglam_);
  is_.join();
  g_main_context_unref(baglam_);
}

void SahtePortal::ekran_yaniti(EkranYaniti y) {
  std::lock_guard k(kilit_);
  ekran_yaniti_ = std::move(y);
}

int SahtePortal::ekran_istekleri() const {
  std::lock_guard k(kilit_);
  return ekran_istekleri_;
}

// Empty when the latest request carried no boolean interactive option, which is distinct from an
// explicit false.
std::optional<bool> SahtePortal::son_etkilesimli() const {
  std::lock_guard k(kilit_);
  return son_etkilesimli_;
}

// An empty kod leaves BindShortcuts with its request path but no Response, like a dialog nobody
// answers.
void SahtePortal::baglama_kodu(std::optional<guint32> kod) {
  std::lock_guard k(kilit_);
  baglama_kodu_ = kod;
}

std::string SahtePortal::bagli_kimlik() const {
  std::lock_guard k(kilit_);
  return bagli_kimlik_;
}

std::string SahtePortal::bagli_tetik() const {
  std::lock_guard k(kilit_);
  return bagli_tetik_;
}

bool SahtePortal::oturum_kapandi() const {
  std::lock_guard k(kilit_);
  return oturum_kapandi_;
}

// Needs an earlier CreateSession, whose handle it sends along with the fixed shortcut id mikrofon.
// The handle is copied out first so that kilit_ is not held during the bus calls.
void SahtePortal::bas() {
  std::string oturum;
  {
    std::lock_guard k(kilit_);
    oturum = oturum_;
  }
  GVariantBuilder bos;
  g_variant_builder_init(&bos, G_VARIANT_TYPE_VARDICT);
  // Sent to everyone, as the portal does: the client must pick out its own session and shortcut.
  g_dbus_connection_emit_signal(baglanti_, nullptr, YOL, "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                g_variant_new("(ost@a{sv})", oturum.c_str(), "mikrofon", guint64{0},
                                              g_variant_builder_end(&bos)),
                                nullptr);
  g_dbus_connection_flush_sync(baglanti_, nullptr, nullptr);
}

// Builds a path the client can work out in advance: sender :1.42 with token t5 and tur request
// gives YOL/request/1_42/t5. Dots become underscores because object paths do not allow them;
// without a token the last part is yok.
std::string SahtePortal::istek_yolu(const gchar* gonderen, GVariant* secenekler, const char* anahtar, const char* tur) {
  std::string kim = gonderen[0] == ':' ? gonderen + 1 : gonderen;
  for (char& c : kim) {
    if (c == '.') c = '_';
  }
  const gchar* jeton = "yok";
  g_variant_lookup(secenekler, anahtar, "&s", &jeton);
  return std::string(YOL) + "/" + tur + "/" + kim + "/" + jeton;
}

// Goes to the caller alone, unlike Activated. The tuple takes over the floating sonuclar, so
// callers must not free it.
void SahtePortal::yanitla(const gchar* gonderen, const std::string& yol, guint32 kod, GVariant* sonuclar) {
  g_dbus_connection_emit_signal(baglanti_, gonderen, yol.c_str(), "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(u@a{sv})", kod, sonuclar), nullptr);
}

void SahtePortal::ekran_cagrisi(const gchar* gonderen, GVariant* argumanlar, GDBusMethodInvocation* cagri) {
  GVariant* secenekler = nullptr;
  g_variant_get(argumanlar, "(&s@a{sv})", nullptr, &secenekler);
  const std::string yol = istek_yolu(gonderen, secenekler, "handle_token", "request");
  EkranYaniti yanit;
  {
    // The script is copied in the same locked step that counts the request, so a later
    // ekran_yaniti() does not change this answer. uri() is called afterwards without the lock, at
    // answer time and only for code 0.
    std::lock_guard k(kilit_);
    ++ekran_istekleri_;
    gboolean etkilesimli = TRUE;
    son_etkilesimli_ = g_variant_lookup(secenekler, "interactive", "b", &etkilesimli) ? std::optional<bool>(etkilesimli)
                                                                                     : std::nullopt;
    yanit = ekran_yaniti_;
  }
  g_variant_unref(secenekler);
  g_dbus_method_invocation_return_value(cagri, g_variant_new("(o)", yol.c_str()));
  if (!yanit.kod) return;
  auto yanitlama = [this, gonderen = std::string(gonderen), yol, yanit] {
    GVariantBuilder sonuclar;
    g_variant_builder_init(&sonuclar, G_VARIANT_TYPE_VARDICT);
    if (*yanit.kod == 0 && yanit.uri) {
      g_variant_builder_add(&sonuclar, "{sv}", "uri", g_variant_new_string(yanit.uri().c_str()));
    }
    yanitla(gonderen.c_str(), yol, *yanit.kod, g_variant_builder_end(&sonuclar));
  };
  if (yanit.gecikme.count() == 0) {
    yanitlama();
    return;
  }
  // Later, on the fake's own loop.
  using Is = std::function<void()>;
  GSource* zamanlayici = g_timeout_source_new(static_cast<guint>(yanit.gecikme.count()));
  // The source owns the heap-allocated Is: its destroy callback deletes it after the single run,
  // or when the context drops the source unfired.
  g_source_set_callback(
      zamanlayici,
      [](gpointer v) -> gboolean {
        (*static_cast<Is*>(v))();
        return G_SOURCE_REMOVE;
      },
      new Is(std::move(yanitlama)), [](gpointer v) { delete static_cast<Is*>(v); });
  g_source_attach(zamanlayici, baglam_);
  g_source_unref(zamanlayici);
}

void SahtePortal::kisayol_cagrisi(const gchar* gonderen, const gchar* yontem, GVariant* argumanlar,
                                  GDBusMethodInvocation* cagri) {
  GVariantBuilder sonuclar;
  g_variant_builder_init(&sonuclar, G_VARIANT_TYPE_VARDICT);
  if (g_strcmp0(yontem, "CreateSession") == 0) {
    GVariant* secenekler = g_variant_get_child_value(argumanlar, 0);
    const std::string yol = istek_yolu(gonderen, secenekler, "handle_token", "request");
    const std::string oturum = istek_yolu(gonderen, secenekler, "session_handle_token", "session");
    g_variant_unref(secenekler);
    GDBusNodeInfo* bilgi = g_dbus_node_info_new_for_xml(XML, nullptr);
    static const GDBusInterfaceVTable vt = {&SahtePortal::cagri, nullptr, nullptr, {}};
    // Makes the session path callable, so the client's Close reaches cagri. It is registered
    // before the Response that tells the client this path.
    g_dbus_connection_register_object(baglanti_, oturum.c_str(), bilgi->interfaces[2], &vt, this, nullptr, nullptr);
    g_dbus_node_info_unref(bilgi);
    {
      std::lock_guard k(kilit_);
      // One session is remembered at a time: a second CreateSession replaces the handle that bas()
      // sends.
      oturum_ = oturum;
    }
    g_dbus_method_invocation_return_value(cagri, g_variant_new("(o)", yol.c_str()));
    // Older portals put the handle here as a string.
    g_variant_builder_add(&sonuclar, "{sv}", "session_handle", g_variant_new_string(oturum.c_str()));
    yanitla(gonderen, yol, 0, g_variant_builder_end(&sonuclar));
    return;
  }
  // BindShortcuts
  const gchar* oturum = nullptr;
  GVariant* kisayollar = nullptr;
  GVariant* secenekler = nullptr;
  g_variant_get(argumanlar, "(&o@a(sa{sv})&s@a{sv})", &oturum, &kisayollar, nullptr, &secenekler);
  const std::string yol = istek_yolu(gonderen, secenekler, "handle_token", "request");
  std::optional<guint32> kod;
  {
    std::lock_guard k(kilit_);
    kod = baglama_kodu_;
    // Recorded only for exactly one shortcut; with none or several, the earlier id and trigger
    // stay. A missing preferred_trigger is recorded as empty text.
    if (g_variant_n_children(kisayollar) == 1) {
      const gchar* kimlik = nullptr;
      GVariant* ozellik = nullptr;
      g_variant_get_child(kisayollar, 0, "(&s@a{sv})", &kimlik, &ozellik);
      const gchar* tetik = "";
      g_variant_lookup(ozellik, "preferred_trigger", "&s", &tetik);
      bagli_kimlik_ = kimlik;
      bagli_tetik_ = tetik;
      g_variant_unref(ozellik);
    }
  }
  g_variant_unref(kisayollar);
  g_variant_unref(secenekler);
  g_dbus_method_invocation_return_value(cagri, g_variant_new("(o)", yol.c_str()));
  GVariant* bos = g_variant_builder_end(&sonuclar);
  if (kod) {
    yanitla(gonderen, yol, *kod, bos);
  } else {
    // No signal consumes the floating dictionary on this path, so it is sunk and released by hand.
    g_variant_unref(g_variant_ref_sink(bos));
  }
}

void SahtePortal::cagri(GDBusConnection*, const gchar* gonderen, const gchar*, const gchar* arayuz,
                        const gchar* yontem, GVariant* argumanlar, GDBusMethodInvocation* cagri, gpointer veri) {
  auto* self = static_cast<SahtePortal*>(veri);
  if (g_strcmp0(arayuz, "org.freedesktop.portal.Screenshot") == 0) {
    self->ekran_cagrisi(gonderen, argumanlar, cagri);
  } else if (g_strcmp0(arayuz, "org.freedesktop.portal.GlobalShortcuts") == 0) {
    self->kisayol_cagrisi(gonderen, yontem, argumanlar, cagri);
  } else {
    {
      // Session is the one interface left and Close its single method; the null value below sends
      // the empty reply that Close expects.
      std::lock_guard k(self->kilit_);
      self->oturum_kapandi_ = true;
    }
    g_dbus_method_invocation_return_value(cagri, nullptr);
  }
}

GVariant* SahtePortal::ozellik(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                               gpointer) {
  return g_variant_new_uint32(1);
}

}  // namespace ostrevo::sahte
