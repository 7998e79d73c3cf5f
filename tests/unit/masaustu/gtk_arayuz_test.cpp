// The Linux toolkit under Xvfb, driven directly: with no tray host on the session bus the menu
// shows in a window of its own, and text windows neither stack nor hold up quitting.
#if defined(__linux__)
#include <gtk/gtk.h>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <string>
#include <vector>

#include "app/masaustu_modulu/menu_penceresi.h"
#include "app/masaustu_modulu/parcalar.h"
#include "tests/fakes/xvfb.h"

namespace ostrevo::masaustu_modulu {
namespace {

// Every widget under w, depth first.
void dolas(GtkWidget* w, std::vector<GtkWidget*>& hepsi) {
  hepsi.push_back(w);
  if (!GTK_IS_CONTAINER(w)) return;
  GList* cocuklar = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* c = cocuklar; c; c = c->next) dolas(GTK_WIDGET(c->data), hepsi);
  g_list_free(cocuklar);
}

std::vector<GtkWindow*> pencereler(const std::string& baslik) {
  std::vector<GtkWindow*> bulunan;
  GList* hepsi = gtk_window_list_toplevels();
  for (GList* p = hepsi; p; p = p->next) {
    auto* w = GTK_WINDOW(p->data);
    const gchar* b = gtk_window_get_title(w);
    if (b && baslik == b && gtk_widget_get_visible(GTK_WIDGET(w))) bulunan.push_back(w);
  }
  g_list_free(hepsi);
  return bulunan;
}

// The window's buttons (the menu's items) in order.
std::vector<GtkButton*> dugmeler(GtkWindow* pencere) {
  std::vector<GtkWidget*> hepsi;
  dolas(GTK_WIDGET(pencere), hepsi);
  std::vector<GtkButton*> d;
  for (auto* w : hepsi) {
    if (GTK_IS_BUTTON(w)) d.push_back(GTK_BUTTON(w));
  }
  return d;
}

std::string etiket(GtkButton* d) { return gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(d)))); }

std::string metin(GtkWindow* pencere) {
  std::vector<GtkWidget*> hepsi;
  dolas(GTK_WIDGET(pencere), hepsi);
  for (auto* w : hepsi) {
    if (!GTK_IS_TEXT_VIEW(w)) continue;
    GtkTextBuffer* t = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
    GtkTextIter bas, son;
    gtk_text_buffer_get_bounds(t, &bas, &son);
    gchar* s = gtk_text_buffer_get_text(t, &bas, &son, FALSE);
    std::string m = s;
    g_free(s);
    return m;
  }
  return "";
}

class GtkArayuzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (x.ekran().empty()) GTEST_SKIP() << "Xvfb yok";
    // A session bus nobody listens on: no tray host, no notification service.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ostrevo-veriyolu", TRUE);
    g_setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", TRUE);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    // No OpenGL probe at display start: Mesa keeps what it allocates there until exit.
    g_setenv("GDK_GL", "disable", TRUE);
  }
  void TearDown() override {
    arayuz.reset();
    // GTK keeps its display; it goes before the X server does.
    if (GdkDisplay* e = gdk_display_get_default()) gdk_display_close(e);
  }
  bool satir_var(const std::string& parca) const {
    for (auto& s : sink->last_formatted()) {
      if (s.find(parca) != std::string::npos) return true;
    }
    return false;
  }
  static void isle() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  sahte::Xvfb x;
  sahte::EkranOrtami ortam{x.ekran(), std::nullopt};
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(50);
  spdlog::logger gunluk{"tepsi", sink};
  std::unique_ptr<uygulama::Arayuz> arayuz;
};

TEST_F(GtkArayuzTest, TepsiYokkenMenuPenceredeAyniEylemlerVeDurumla) {
  std::string neden;
  arayuz = gtk_arayuzu("Ostrevo", "", gunluk, neden);
  ASSERT_TRUE(arayuz) << neden;
  std::vector<std::string> calisan;
  auto oge = [&](std::string baslik, bool isaretli = false) {
    uygulama::MenuOgesi o;
    o.baslik = baslik;
    o.isaretlenebilir = isaretli;
    o.eylem = [&calisan, baslik] { calisan.push_back(baslik); };
    return o;
  };
  uygulama::MenuOgesi ayirici;
  ayirici.ayirici = true;
  arayuz->menu_kur({oge("Dinlemeyi başlat"), ayirici, oge("Açılışta başlat", true), oge("Çıkış")});
  arayuz->durum_basligi("◦");
  isle();

  EXPECT_TRUE(satir_var("Sistem tepsisi bulunamadı"));
  EXPECT_TRUE(satir_var("'AppIndicator and KStatusNotifierItem Support' uzantısını"));
  // No notification service either: the log has the notice's title.
  EXPECT_TRUE(satir_var("Bildirim: Ostrevo — Sistem tepsisi bulunamadı"));

  auto bulunan = pencereler("Ostrevo");
  ASSERT_EQ(bulunan.size(), 1u);
  GtkWindow* pencere = bulunan[0];
  auto d = dugmeler(pencere);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(etiket(d[0]), "Dinlemeyi başlat");
  EXPECT_EQ(etiket(d[1]), "Açılışta başlat");
  EXPECT_TRUE(GTK_IS_CHECK_BUTTON(d[1]));
  EXPECT_EQ(etiket(d[2]), "Çıkış");

  // Same actions.
  gtk_button_clicked(d[0]);
  gtk_button_clicked(d[2]);
  EXPECT_EQ(calisan, (std::vector<std::string>{"Dinlemeyi başlat", "Çıkış"}));

  // Same state: titles and check marks follow the menu's, and setting a mark runs nothing.
  calisan.clear();
  arayuz->oge_basligi(0, "Dinlemeyi durdur");
  arayuz->oge_isareti(2, true);
  arayuz->durum_basligi("●");
  EXPECT_EQ(etiket(d[0]), "Dinlemeyi durdur");
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(d[1])));
  EXPECT_TRUE(calisan.empty());
  std::vector<GtkWidget*> hepsi;
  dolas(GTK_WIDGET(pencere), hepsi);
  bool durum_gorunur = false;
  for (auto* w : hepsi) {
    if (GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "●  Ostrevo") durum_gorunur = true;
  }
  EXPECT_TRUE(durum_gorunur);

  // Closing the window keeps the application: only Çıkış ends it.
  GdkEvent* kapat = gdk_event_new(GDK_DELETE);
  kapat->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(pencere))));
  gtk_main_do_event(kapat);
  gdk_event_free(kapat);
  isle();
  EXPECT_EQ(pencereler("Ostrevo").size(), 1u);
  EXPECT_TRUE(calisan.empty());
}

TEST_F(GtkArayuzTest, MetinPenceresiYigilmazKapanincaBirKezCikistaHic) {
  std::string neden;
  arayuz = gtk_arayuzu("Ostrevo", "", gunluk, neden);
  ASSERT_TRUE(arayuz) << neden;
  int kapanan = 0, ikinci = 0;
  arayuz->metin_penceresi("Ostrevo — izinler", "", "ilk", 200, 100, "Kapat", [&] { ++kapanan; });
  arayuz->metin_penceresi("Ostrevo — izinler", "Eksik var", "ikinci", 200, 100, "Kapat", [&] { ++ikinci; });
  isle();
  auto bulunan = pencereler("Ostrevo — izinler");
  ASSERT_EQ(bulunan.size(), 1u);
  EXPECT_EQ(metin(bulunan[0]), "ikinci");

  gtk_dialog_response(GTK_DIALOG(bulunan[0]), GTK_RESPONSE_CLOSE);
  isle();
  EXPECT_EQ(kapanan, 1);
  EXPECT_EQ(ikinci, 0);
  EXPECT_TRUE(pencereler("Ostrevo — izinler").empty());

  // Quitting while windows are open closes them, and what their closing would start does not run.
  arayuz->metin_penceresi("Ostrevo — izinler", "", "üçüncü", 200, 100, "Kapat", [&] { ++kapanan; });
  arayuz->metin_penceresi("Ostrevo — konuşma dökümü", "", "Sen: merhaba", 200, 100, "Kapat", [&] { ++kapanan; });
  isle();
  EXPECT_EQ(pencereler("Ostrevo — konuşma dökümü").size(), 1u);
  arayuz->cik();
  isle();
  EXPECT_TRUE(pencereler("Ostrevo — izinler").empty());
  EXPECT_TRUE(pencereler("Ostrevo — konuşma dökümü").empty());
  EXPECT_EQ(kapanan, 1);
}

}  // namespace
}  // namespace ostrevo::masaustu_modulu
#endif
