// The real program in desktop mode, seen the way a Linux desktop panel sees it: under Xvfb, on a
// private session bus (the test runs inside dbus-run-session), with a small StatusNotifierWatcher
// here. The menu is read and clicked over dbusmenu; listening starts a live session against the
// fake model service on the local channel (ALSA file devices), and stopping ends it with its
// archive record written. The panel side also draws the menu it read and keeps a screenshot of it.
// Without a watcher the menu shows in a window, found here through the X server.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/ortak/dosya.h"
#include "app/ortak/json.h"
#include "tests/fakes/sahte_gemini.h"
#include "tests/fakes/sahte_ws.h"
#include "tests/fakes/xvfb.h"

// Last: Xlib's macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ostrevo::test {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

constexpr const char* IZLEYICI_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// A desktop panel's tray watcher: it learns where the item lives.
struct Izleyici {
  GDBusConnection* baglanti = nullptr;
  std::string oge_servisi, oge_yolu;
  bool ad_alindi = false;
  guint ad_kimligi = 0;
  guint nesne_kimligi = 0;

  static void cagri(GDBusConnection* b, const gchar* gonderen, const gchar*, const gchar*, const gchar* yontem,
                    GVariant* argumanlar, GDBusMethodInvocation* cagri, gpointer veri) {
    auto* self = static_cast<Izleyici*>(veri);
    if (g_strcmp0(yontem, "RegisterStatusNotifierItem") == 0) {
      const gchar* arg = nullptr;
      g_variant_get(argumanlar, "(&s)", &arg);
      // The item passes either its object path (its bus name is the caller) or a bus name.
      if (arg[0] == '/') {
        self->oge_servisi = gonderen;
        self->oge_yolu = arg;
      } else {
        self->oge_servisi = arg;
        self->oge_yolu = "/StatusNotifierItem";
      }
      g_dbus_connection_emit_signal(b, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                    "StatusNotifierItemRegistered",
                                    g_variant_new("(s)", (self->oge_servisi + self->oge_yolu).c_str()), nullptr);
    }
    g_dbus_method_invocation_return_value(cagri, nullptr);
  }

  static GVariant* ozellik(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* ad, GError**,
                           gpointer veri) {
    auto* self = static_cast<Izleyici*>(veri);
    if (g_strcmp0(ad, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(ad, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    const std::string oge = self->oge_servisi + self->oge_yolu;
    const gchar* ogeler[] = {oge.c_str(), nullptr};
    return g_variant_new_strv(self->oge_servisi.empty() ? nullptr : ogeler, self->oge_servisi.empty() ? 0 : 1);
  }

  bool kur() {
    baglanti = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!baglanti) return false;
    GDBusNodeInfo* bilgi = g_dbus_node_info_new_for_xml(IZLEYICI_XML, nullptr);
    static const GDBusInterfaceVTable tablo = {&Izleyici::cagri, &Izleyici::ozellik, nullptr, {}};
    nesne_kimligi = g_dbus_connection_register_object(baglanti, "/StatusNotifierWatcher", bilgi->interfaces[0], &tablo,
                                                      this, nullptr, nullptr);
    g_dbus_node_info_unref(bilgi);
    ad_kimligi = g_bus_own_name_on_connection(
        baglanti, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer v) { static_cast<Izleyici*>(v)->ad_alindi = true; }, nullptr, this,
        nullptr);
    return nesne_kimligi != 0;
  }

  ~Izleyici() {
    if (ad_kimligi) g_bus_unown_name(ad_kimligi);
    if (baglanti) {
      if (nesne_kimligi) g_dbus_connection_unregister_object(baglanti, nesne_kimligi);
      g_object_unref(baglanti);
    }
  }
};

constexpr const char* BILDIRIM_XML = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// A desktop's notification service: it keeps the summary and body of each notification.
struct Bildirimci {
  GDBusConnection* baglanti = nullptr;
  std::vector<std::pair<std::string, std::string>> gelenler;
  bool ad_alindi = false;
  guint ad_kimligi = 0;
  guint nesne_kimligi = 0;

  static void cagri(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* yontem,
                    GVariant* argumanlar, GDBusMethodInvocation* cagri, gpointer veri) {
    auto* self = static_cast<Bildirimci*>(veri);
    if (g_strcmp0(yontem, "Notify") == 0) {
      const gchar *ozet = nullptr, *govde = nullptr;
      g_variant_get_child(argumanlar, 3, "&s", &ozet);
      g_variant_get_child(argumanlar, 4, "&s", &govde);
      self->gelenler.emplace_back(ozet, govde);
      g_dbus_method_invocation_return_value(cagri, g_variant_new("(u)", static_cast<guint>(self->gelenler.size())));
    } else if (g_strcmp0(yontem, "GetCapabilities") == 0) {
      const gchar* yetenekler[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(cagri, g_variant_new("(^as)", yetenekler));
    } else if (g_strcmp0(yontem, "GetServerInformation") == 0) {
      g_dbus_method_invocation_return_value(cagri, g_variant_new("(ssss)", "sahte", "ostrevo", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(cagri, nullptr);
    }
  }

  bool kur() {
    baglanti = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!baglanti) return false;
    GDBusNodeInfo* bilgi = g_dbus_node_info_new_for_xml(BILDIRIM_XML, nullptr);
    static const GDBusInterfaceVTable tablo = {&Bildirimci::cagri, nullptr, nullptr, {}};
    nesne_kimligi = g_dbus_connection_register_object(baglanti, "/org/freedesktop/Notifications",
                                                      bilgi->interfaces[0], &tablo, this, nullptr, nullptr);
    g_dbus_node_info_unref(bilgi);
    ad_kimligi = g_bus_own_name_on_connection(
        baglanti, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer v) { static_cast<Bildirimci*>(v)->ad_alindi = true; }, nullptr,
        this, nullptr);
    return nesne_kimligi != 0;
  }

  ~Bildirimci() {
    if (ad_kimligi) g_bus_unown_name(ad_kimligi);
    if (baglanti) {
      if (nesne_kimligi) g_dbus_connection_unregister_object(baglanti, nesne_kimligi);
      g_object_unref(baglanti);
    }
  }
};

// The titles of the top-level windows shown on the X display now.
std::vector<std::string> gorunen_pencereler(const std::string& ekran) {
  std::vector<std::string> basliklar;
  Display* x = XOpenDisplay(ekran.c_str());
  if (!x) return basliklar;
  Window kok = 0, ust = 0;
  Window* cocuklar = nullptr;
  unsigned int sayi = 0;
  const Atom ad = XInternAtom(x, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
  if (XQueryTree(x, DefaultRootWindow(x), &kok, &ust, &cocuklar, &sayi)) {
    for (unsigned int i = 0; i < sayi; ++i) {
      XWindowAttributes ozellik;
      if (!XGetWindowAttributes(x, cocuklar[i], &ozellik) || ozellik.map_state != IsViewable) continue;
      Atom tur = 0;
      int bicim = 0;
      unsigned long uzunluk = 0, kalan = 0;
      unsigned char* veri = nullptr;
      if (XGetWindowProperty(x, cocuklar[i], ad, 0, 1024, False, utf8, &tur, &bicim, &uzunluk, &kalan, &veri) ==
              Success &&
          veri) {
        basliklar.emplace_back(reinterpret_cast<const char*>(veri), uzunluk);
        XFree(veri);
      }
    }
    if (cocuklar) XFree(cocuklar);
  }
  XCloseDisplay(x);
  return basliklar;
}

// Serves GLib's main context (the watcher, the drawn menu) until the condition holds.
bool bekle_ki(const std::function<bool()>& kosul, std::chrono::milliseconds sure = 20s) {
  const auto son = Saat::now() + sure;
  while (Saat::now() < son) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (kosul()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

struct MenuSatiri {
  int kimlik = 0;
  std::string baslik;
  std::string tur;           // "separator" or ""
  std::string isaret_turu;   // "checkmark" or ""
  int isaret = 0;
};

fs::path gecici_dizin() {
  auto d = fs::temp_directory_path() /
           ("ostrevo-tepsi-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
  fs::create_directories(d / "config");
  return d;
}

TEST(TepsiEkransiz, MasaustuKipiTurkceSoylerVeBirleCikar) {
  const fs::path dizin = gecici_dizin();
  const Json ayar = {{"kip", "mac"}, {"gemini_api_key", "x"}, {"web_port", 0}};
  std::ofstream(dizin / "config" / "ayarlar.json") << ayar.dump(2);
  const std::string komut = std::string("env -i PATH=/usr/bin:/bin OSTREVO_VERI_DIZIN=") + dizin.string() + " " +
                            OSTREVO_IKILI + " > " + (dizin / "cikti.txt").string() + " 2>&1";
  const int durum = std::system(komut.c_str());
  const auto okunan = dosya_oku(dizin / "cikti.txt");
  const std::string cikti = okunan ? *okunan : "";
  ASSERT_TRUE(WIFEXITED(durum));
  EXPECT_EQ(WEXITSTATUS(durum), 1);
  EXPECT_NE(cikti.find("Masaüstü kipi bir masaüstü oturumu ister"), std::string::npos) << cikti;
  std::error_code hk;
  fs::remove_all(dizin, hk);
}

class Tepsi : public ::testing::Test {
 protected:
  // GTK keeps its display connection for the whole process, so the X server lives as long, through
  // every suite of this fixture.
  static void SetUpTestSuite() {
    if (!xvfb) xvfb = std::make_unique<sahte::Xvfb>("1024x768x24");
  }

  void SetUp() override {
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "dbus-run-session içinde çalıştırılmalı";
    dizin = gecici_dizin();
    fs::create_directories(dizin / "ses");
    fs::create_directories(dizin / "ev");
    ASSERT_FALSE(xvfb->ekran().empty()) << "Xvfb başlamadı";
    ekran.emplace(xvfb->ekran(), std::nullopt);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    if (tepsi_var) {
      ASSERT_TRUE(izleyici.kur());
      ASSERT_TRUE(bekle_ki([&] { return izleyici.ad_alindi; }));
    }
    dongu = std::thread([this] { io.run(); });
  }

  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int d = 0;
      ::waitpid(pid, &d, 0);
    }
    is.reset();
    io.stop();
    if (dongu.joinable()) dongu.join();
    std::error_code hk;
    if (!dizin.empty() && !::testing::Test::HasFailure()) fs::remove_all(dizin, hk);
  }

  // One live session on the fake service: a short exchange, then it listens until the program
  // leaves.
  asio::awaitable<void> canli(sahte::WsUc uc) {
    namespace g = sahte::gemini;
    co_await g::kurulumu_tamamla(uc);
    ++canli_oturum;
    co_await g::gonder(uc, {{"serverContent", {{"inputTranscription", {{"text", "Merhaba, beni duyuyor musun?"}}}}}});
    co_await g::gonder(uc, {{"serverContent", {{"outputTranscription", {{"text", "Evet, duyuyorum."}}}}}});
    while (co_await uc.al()) {
    }
    ++biten_oturum;
  }

  void baslat() {
    const Json ayar = {{"kip", "mac"},
                       {"web_host", "127.0.0.1"},
                       {"web_port", 0},
                       {"acilista_dinle", false},
                       {"uyandirmayla_ac", false},
                       {"mikrofon_kisayolu", "<ctrl>+<shift>+k"},
                       {"saglayici", "gemini"},
                       {"gemini_api_key", "tepsi-anahtari"},
                       {"gemini_taban_url", "http://127.0.0.1:" + std::to_string(gemini.port())}};
    std::ofstream(dizin / "config" / "ayarlar.json") << ayar.dump(2);
    // The microphone reads 2 s of silence from a file; the speaker writes into files.
    std::ofstream(dizin / "ses" / "mic.raw", std::ios::binary) << std::string(64000, '\0');
    std::ofstream(dizin / "asound.conf")
        << "pcm.!default {\n  type asym\n"
        << "  capture.pcm { type file slave.pcm { type null } infile \"" << (dizin / "ses" / "mic.raw").string()
        << "\" file \"/dev/null\" }\n"
        << "  playback.pcm { type file slave.pcm { type null } file \"" << (dizin / "ses").string()
        << "/hoparlor_%r_%c_%f.raw\" format \"raw\" perm 0644 }\n}\n";

    std::vector<std::string> ortam = {
        "PATH=/usr/bin:/bin",
        "HOME=" + (dizin / "ev").string(),
        "OSTREVO_VERI_DIZIN=" + dizin.string(),
        "DISPLAY=" + xvfb->ekran(),
        std::string("DBUS_SESSION_BUS_ADDRESS=") + g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        "ALSA_CONFIG_PATH=" + (dizin / "asound.conf").string(),
        std::string("LD_PRELOAD=") + OSTREVO_JACK_YOK,
        "NO_AT_BRIDGE=1",
    };
    ortam.insert(ortam.end(), ek_ortam.begin(), ek_ortam.end());
    // A sanitizer build's program keeps the suite's leak suppressions.
    if (const char* lsan = g_getenv("LSAN_OPTIONS")) ortam.push_back(std::string("LSAN_OPTIONS=") + lsan);
    std::vector<char*> ortam_c;
    for (auto& e : ortam) ortam_c.push_back(e.data());
    ortam_c.push_back(nullptr);
    const std::string cikti = (dizin / "stderr.txt").string();
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int fd = ::open(cikti.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      ::execle(OSTREVO_IKILI, OSTREVO_IKILI, nullptr, ortam_c.data());
      ::_exit(127);
    }
  }

  std::string gunluk() const {
    auto g = dosya_oku(dizin / "stderr.txt");
    return g ? *g : std::string();
  }

  std::optional<int> bitis(std::chrono::milliseconds sure) {
    const auto son = Saat::now() + sure;
    while (Saat::now() < son) {
      int d = 0;
      if (::waitpid(pid, &d, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(d) ? WEXITSTATUS(d) : -WTERMSIG(d);
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  GVariant* cagir(const std::string& yol, const char* arayuz, const char* yontem, GVariant* arg, const char* donus) {
    GError* hata = nullptr;
    GVariant* v = g_dbus_connection_call_sync(izleyici.baglanti, izleyici.oge_servisi.c_str(), yol.c_str(), arayuz,
                                              yontem, arg, G_VARIANT_TYPE(donus), G_DBUS_CALL_FLAGS_NONE, 5000,
                                              nullptr, &hata);
    if (hata) {
      ADD_FAILURE() << yontem << ": " << hata->message;
      g_error_free(hata);
    }
    return v;
  }

  std::string oge_ozelligi(const char* ad) {
    GVariant* v = cagir(izleyici.oge_yolu, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.kde.StatusNotifierItem", ad), "(v)");
    if (!v) return "";
    GVariant* ic = nullptr;
    g_variant_get(v, "(v)", &ic);
    std::string s = g_variant_get_string(ic, nullptr);
    g_variant_unref(ic);
    g_variant_unref(v);
    return s;
  }

  std::vector<MenuSatiri> menu() {
    std::vector<MenuSatiri> satirlar;
    GVariant* v = cagir(menu_yolu, "com.canonical.dbusmenu", "GetLayout",
                        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (!v) return satirlar;
    GVariant* kok = g_variant_get_child_value(v, 1);
    GVariant* cocuklar = g_variant_get_child_value(kok, 2);
    for (gsize i = 0; i < g_variant_n_children(cocuklar); ++i) {
      GVariant* sarili = g_variant_get_child_value(cocuklar, i);
      GVariant* oge = g_variant_get_variant(sarili);
      MenuSatiri s;
      GVariant* ozellikler = nullptr;
      g_variant_get(oge, "(i@a{sv}av)", &s.kimlik, &ozellikler, nullptr);
      const gchar* metin = nullptr;
      if (g_variant_lookup(ozellikler, "label", "&s", &metin)) s.baslik = metin;
      if (g_variant_lookup(ozellikler, "type", "&s", &metin)) s.tur = metin;
      if (g_variant_lookup(ozellikler, "toggle-type", "&s", &metin)) s.isaret_turu = metin;
      g_variant_lookup(ozellikler, "toggle-state", "i", &s.isaret);
      gboolean gorunur = TRUE;
      g_variant_lookup(ozellikler, "visible", "b", &gorunur);
      if (gorunur) satirlar.push_back(s);
      g_variant_unref(ozellikler);
      g_variant_unref(oge);
      g_variant_unref(sarili);
    }
    g_variant_unref(cocuklar);
    g_variant_unref(kok);
    g_variant_unref(v);
    return satirlar;
  }

  MenuSatiri satir(const std::string& baslangic) {
    for (const auto& s : menu()) {
      if (s.baslik.rfind(baslangic, 0) == 0) return s;
    }
    ADD_FAILURE() << "menüde yok: " << baslangic;
    return {};
  }

  void tikla(int kimlik) {
    GVariant* v = cagir(menu_yolu, "com.canonical.dbusmenu", "Event",
                        g_variant_new("(isvu)", kimlik, "clicked", g_variant_new_string(""), 0u), "()");
    if (v) g_variant_unref(v);
  }

  std::size_t kayit_sayisi() const {
    std::size_t n = 0;
    std::error_code hk;
    for (const auto& d : fs::directory_iterator(dizin / "hafiza" / "konusmalar", hk)) {
      std::ifstream f(d.path());
      for (std::string s; std::getline(f, s);) n += s.empty() ? 0 : 1;
    }
    return n;
  }

  // Draws the menu the way a panel does, from what dbusmenu gave, under a bar showing the item's
  // label, and keeps a picture of it.
  void menu_resmi(const std::vector<MenuSatiri>& satirlar, const std::string& etiket, const fs::path& dosya) {
    GtkWidget* cubuk = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(cubuk), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(cubuk), 1024, 28);
    GtkWidget* yazi = gtk_label_new((etiket + "  Ostrevo").c_str());
    gtk_label_set_xalign(GTK_LABEL(yazi), 0.02f);
    gtk_container_add(GTK_CONTAINER(cubuk), yazi);
    gtk_widget_show_all(cubuk);

    GtkWidget* m = gtk_menu_new();
    for (const auto& s : satirlar) {
      GtkWidget* w = s.tur == "separator"              ? gtk_separator_menu_item_new()
                     : s.isaret_turu == "checkmark"    ? gtk_check_menu_item_new_with_label(s.baslik.c_str())
                                                       : gtk_menu_item_new_with_label(s.baslik.c_str());
      if (s.isaret_turu == "checkmark") gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), s.isaret == 1);
      gtk_menu_shell_append(GTK_MENU_SHELL(m), w);
    }
    gtk_widget_show_all(m);
    ASSERT_TRUE(bekle_ki([&] { return gtk_widget_get_mapped(cubuk); }, 5s));
    GdkRectangle yer = {8, 0, 120, 28};
    gtk_menu_popup_at_rect(GTK_MENU(m), gtk_widget_get_window(cubuk), &yer, GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    ASSERT_TRUE(bekle_ki([&] { return gtk_widget_get_mapped(m); }, 5s));
    bekle_ki([] { return false; }, 300ms);  // let it paint
    GtkWidget* ust = gtk_widget_get_toplevel(m);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(ust), &x, &y);
    const int g = x + gtk_widget_get_allocated_width(ust) + 8;
    const int h = y + gtk_widget_get_allocated_height(ust) + 8;
    GdkPixbuf* resim = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, std::min(g, 1024), std::min(h, 768));
    ASSERT_NE(resim, nullptr);
    EXPECT_TRUE(gdk_pixbuf_save(resim, dosya.c_str(), "png", nullptr, nullptr));
    g_object_unref(resim);
    gtk_menu_popdown(GTK_MENU(m));
    gtk_widget_destroy(m);
    gtk_widget_destroy(cubuk);
  }

  static inline std::unique_ptr<sahte::Xvfb> xvfb;
  std::optional<sahte::EkranOrtami> ekran;
  Izleyici izleyici;
  fs::path dizin;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> is = asio::make_work_guard(io);
  sahte::SahteWsSunucu gemini{io.get_executor(), [this](sahte::WsUc uc) { return canli(uc); }, {}};
  std::thread dongu;
  std::atomic<int> canli_oturum{0};
  std::atomic<int> biten_oturum{0};
  pid_t pid = -1;
  std::string menu_yolu;
  bool tepsi_var = true;           // a watcher on the bus
  std::vector<std::string> ek_ortam;  // more of the program's environment

  // Starts the program and waits for its item to register and its menu to be readable.
  void baslat_ve_bul() {
    izleyici.oge_servisi.clear();
    baslat();
    ASSERT_TRUE(bekle_ki([&] { return !izleyici.oge_servisi.empty(); })) << gunluk();
    menu_yolu = oge_ozelligi("Menu");
    ASSERT_FALSE(menu_yolu.empty());
  }

  std::size_t pencere_sayisi(const std::string& baslik) {
    const auto hepsi = gorunen_pencereler(xvfb->ekran());
    return static_cast<std::size_t>(std::count(hepsi.begin(), hepsi.end(), baslik));
  }

  // Waits until the running session holds the fake's exchange (so its record will have lines):
  // "Dökümü göster" opens its window only then, and says "Henüz konuşma yok." before.
  bool dokum_geldi() {
    const int dokum = satir("Dökümü göster").kimlik;
    const auto son = Saat::now() + 20s;
    while (Saat::now() < son) {
      tikla(dokum);
      if (bekle_ki([&] { return pencere_sayisi("Ostrevo — konuşma dökümü") == 1; }, 300ms)) return true;
    }
    return false;
  }
};

TEST_F(Tepsi, PanelMenuyuOkurTiklarDinlemeBaslarVeBiter) {
  baslat();
  ASSERT_TRUE(bekle_ki([&] { return !izleyici.oge_servisi.empty(); })) << gunluk();
  menu_yolu = oge_ozelligi("Menu");
  ASSERT_FALSE(menu_yolu.empty());
  EXPECT_EQ(oge_ozelligi("XAyatanaLabel"), "◦");

  const auto ilk = menu();
  std::vector<std::string> basliklar;
  for (const auto& s : ilk) basliklar.push_back(s.tur == "separator" ? "-" : s.baslik);
  EXPECT_EQ(basliklar, (std::vector<std::string>{"Dinlemeyi başlat  (Ctrl+Shift+K)", "Mikrofonu sustur", "-",
                                                 "Telefon bağlantısı…", "Dökümü göster", "-",
                                                 "İzinleri denetle", "Açılışta başlat", "Ayarları aç", "Çıkış"}));
  const auto acilista = satir("Açılışta başlat");
  EXPECT_EQ(acilista.isaret_turu, "checkmark");
  EXPECT_EQ(acilista.isaret, 0);

  menu_resmi(ilk, "◦", fs::path(OSTREVO_TEST_CIKTI) / "tepsi_menusu.png");

  // Listening on: a live session on the local channel reaches the fake service.
  tikla(satir("Dinlemeyi başlat").kimlik);
  ASSERT_TRUE(bekle_ki([&] { return canli_oturum == 1; })) << gunluk();
  ASSERT_TRUE(bekle_ki([&] { return oge_ozelligi("XAyatanaLabel") == "●"; }));
  EXPECT_EQ(satir("Dinlemeyi").baslik, "Dinlemeyi durdur  (Ctrl+Shift+K)");

  // Mute changes its own title only.
  tikla(satir("Mikrofonu sustur").kimlik);
  ASSERT_TRUE(bekle_ki([&] { return satir("Mikrofonu").baslik == "Mikrofonu aç"; }));
  EXPECT_EQ(oge_ozelligi("XAyatanaLabel"), "●");

  // Listening off: the session closes its connection and writes its record. The transcript's window
  // stays open meanwhile, and the menu with it.
  ASSERT_TRUE(dokum_geldi()) << gunluk();
  tikla(satir("Dinlemeyi durdur").kimlik);
  ASSERT_TRUE(bekle_ki([&] { return biten_oturum == 1; })) << gunluk();
  ASSERT_TRUE(bekle_ki([&] { return kayit_sayisi() == 1; })) << gunluk();
  ASSERT_TRUE(bekle_ki([&] { return oge_ozelligi("XAyatanaLabel") == "◦"; }));
  EXPECT_EQ(satir("Dinlemeyi").baslik, "Dinlemeyi başlat  (Ctrl+Shift+K)");
  EXPECT_EQ(canli_oturum, 1);

  // Start at login follows the system's own list (here the autostart entry), and the check mark
  // shows the outcome.
  const fs::path giris = dizin / "ev" / ".config" / "autostart" / "ostrevo.desktop";
  tikla(acilista.kimlik);
  ASSERT_TRUE(bekle_ki([&] { return satir("Açılışta başlat").isaret == 1; })) << gunluk();
  EXPECT_TRUE(fs::exists(giris));
  tikla(acilista.kimlik);
  ASSERT_TRUE(bekle_ki([&] { return satir("Açılışta başlat").isaret == 0; })) << gunluk();
  EXPECT_FALSE(fs::exists(giris));

  tikla(satir("Çıkış").kimlik);
  auto kod = bitis(15s);
  ASSERT_TRUE(kod) << gunluk();
  EXPECT_EQ(*kod, 0) << gunluk();
}

// The session manager's SIGTERM, a terminal's Ctrl-C and a closed terminal end the program as Çıkış
// does: the running conversation closes and writes its record, the transcript's open window does
// not hold the program up, and the exit status is 0.
TEST_F(Tepsi, SinyalCikisGibiOturumuKayitlariylaKapatir) {
  int n = 0;
  for (int sinyal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sinyal));
    baslat_ve_bul();
    tikla(satir("Dinlemeyi başlat").kimlik);
    ++n;
    ASSERT_TRUE(bekle_ki([&] { return canli_oturum == n; })) << gunluk();
    ASSERT_TRUE(dokum_geldi()) << gunluk();
    ASSERT_EQ(::kill(pid, sinyal), 0);
    auto kod = bitis(15s);
    ASSERT_TRUE(kod) << gunluk();
    EXPECT_EQ(*kod, 0) << gunluk();
    EXPECT_TRUE(bekle_ki([&] { return biten_oturum == n; })) << gunluk();
    EXPECT_EQ(kayit_sayisi(), static_cast<std::size_t>(n)) << gunluk();
  }
}

// A second click on the item brings the open window forward instead of stacking another, and
// Çıkış ends the program with the window still open.
TEST_F(Tepsi, MetinPenceresiYigilmazAcikkenCikisKapatir) {
  baslat_ve_bul();
  const int izinler = satir("İzinleri denetle").kimlik;
  tikla(izinler);
  ASSERT_TRUE(bekle_ki([&] { return pencere_sayisi("Ostrevo — izinler") == 1; })) << gunluk();
  tikla(izinler);
  // Handled after the second click: the menu still answers, and by then any second window exists.
  tikla(satir("Mikrofonu sustur").kimlik);
  ASSERT_TRUE(bekle_ki([&] { return satir("Mikrofonu").baslik == "Mikrofonu aç"; })) << gunluk();
  EXPECT_EQ(pencere_sayisi("Ostrevo — izinler"), 1u);

  tikla(satir("Çıkış").kimlik);
  auto kod = bitis(15s);
  ASSERT_TRUE(kod) << gunluk();
  EXPECT_EQ(*kod, 0) << gunluk();
}

// The screen as a grey image for a decoder.
std::string ekran_resmi(const std::string& ekran) {
  std::string pgm;
  Display* x = XOpenDisplay(ekran.c_str());
  if (!x) return pgm;
  Window kok = DefaultRootWindow(x);
  XWindowAttributes o;
  XGetWindowAttributes(x, kok, &o);
  if (XImage* r = XGetImage(x, kok, 0, 0, static_cast<unsigned>(o.width), static_cast<unsigned>(o.height), AllPlanes,
                            ZPixmap)) {
    pgm = "P5 " + std::to_string(o.width) + " " + std::to_string(o.height) + " 255\n";
    for (int y = 0; y < o.height; ++y) {
      for (int xx = 0; xx < o.width; ++xx) {
        const unsigned long p = XGetPixel(r, xx, y);
        pgm += static_cast<char>(((p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff)) / 3);
      }
    }
    XDestroyImage(r);
  }
  XCloseDisplay(x);
  return pgm;
}

std::string komut_ciktisi(const std::string& komut) {
  std::string cikti;
  if (FILE* f = ::popen(komut.c_str(), "r")) {
    char tampon[512];
    while (auto n = std::fread(tampon, 1, sizeof tampon, f)) cikti.append(tampon, n);
    ::pclose(f);
  }
  return cikti;
}

// The phone-link item shows a window whose QR code, read off the screen by a decoder nobody here
// wrote, is the phone link; the clipboard stays untouched until the window's copy button.
TEST_F(Tepsi, TelefonBaglantisiKarekodPenceresindeOkunurPanoyaYazilmaz) {
  baslat_ve_bul();
  tikla(satir("Telefon bağlantısı…").kimlik);
  ASSERT_TRUE(bekle_ki([&] { return pencere_sayisi("Ostrevo — telefon bağlantısı") == 1; })) << gunluk();
  auto ayar = json::coz(*dosya_oku(dizin / "config" / "ayarlar.json"));
  ASSERT_TRUE(ayar);
  // The port the server really listens on (web_port 0 lets the system choose; ":0" is no address).
  const std::string yol = "/telefon?t=" + json::metin_al(*ayar, "telefon_token", "?") + "\n";
  if (!fs::exists("/usr/bin/zbarimg")) GTEST_SKIP() << "zbarimg yok (scripts/kur.sh kurar)";
  std::string okunan;
  bekle_ki([&] {
    std::ofstream(dizin / "ekran.pgm", std::ios::binary) << ekran_resmi(xvfb->ekran());
    okunan = komut_ciktisi("/usr/bin/zbarimg --raw -q " + (dizin / "ekran.pgm").string() + " 2>/dev/null");
    return !okunan.empty();
  }, 10s);
  EXPECT_TRUE(okunan.starts_with("http://127.0.0.1:") && okunan.ends_with(yol) &&
              okunan.find("127.0.0.1:0/") == std::string::npos)
      << okunan;
  EXPECT_EQ(komut_ciktisi("DISPLAY=" + xvfb->ekran() + " xclip -o -selection clipboard 2>/dev/null"), "");

  tikla(satir("Çıkış").kimlik);
  auto kod = bitis(15s);
  ASSERT_TRUE(kod) << gunluk();
  EXPECT_EQ(*kod, 0) << gunluk();
}

// No tray host (GNOME without its extension): the user is told what to install, in a notification
// and in the log, and the menu shows in a window of its own meanwhile.
class Tepsisiz : public Tepsi {
 protected:
  Tepsisiz() { tepsi_var = false; }
};

TEST_F(Tepsisiz, MenuPenceredeAcilirNeKurulacagiSoylenir) {
  Bildirimci bildirimci;
  ASSERT_TRUE(bildirimci.kur());
  ASSERT_TRUE(bekle_ki([&] { return bildirimci.ad_alindi; }));
  ek_ortam = {"XDG_CURRENT_DESKTOP=GNOME"};
  baslat();
  ASSERT_TRUE(bekle_ki([&] { return pencere_sayisi("Ostrevo") == 1; })) << gunluk();
  ASSERT_TRUE(bekle_ki([&] { return !bildirimci.gelenler.empty(); })) << gunluk();
  const std::string uzanti = "'AppIndicator and KStatusNotifierItem Support'";
  EXPECT_EQ(bildirimci.gelenler[0].first, "Ostrevo — Sistem tepsisi bulunamadı");
  EXPECT_NE(bildirimci.gelenler[0].second.find(uzanti), std::string::npos) << bildirimci.gelenler[0].second;
  ASSERT_TRUE(bekle_ki([&] { return gunluk().find("Sistem tepsisi bulunamadı") != std::string::npos; }));
  EXPECT_NE(gunluk().find(uzanti), std::string::npos) << gunluk();

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  auto kod = bitis(15s);
  ASSERT_TRUE(kod) << gunluk();
  EXPECT_EQ(*kod, 0) << gunluk();
}

}  // namespace
}  // namespace ostrevo::test
