// The tray on a Linux desktop: a StatusNotifierItem indicator (its label is the status symbol),
// a GTK menu that panels read over dbusmenu, libnotify notifications, and GTK dialogs for the
// text windows. Where no tray host runs, the menu shows in a window as well. GLib's main loop runs
// on the main thread; no window runs a loop of its own, so quitting is never held up by one.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <spdlog/logger.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "app/masaustu_modulu/menu_penceresi.h"
#include "app/masaustu_modulu/parcalar.h"

namespace ostrevo::uygulama {

namespace {

// One open text window; the dialog's signal handlers hold it.
struct MetinPenceresi {
  GtkWidget* pencere = nullptr;
  GtkWidget* mesaj = nullptr;
  GtkTextBuffer* metin = nullptr;
  std::function<void()> kapaninca;
};

// The open pairing window: its code is drawn from here on each redraw.
struct KarekodPenceresi {
  GtkWidget* pencere = nullptr;
  GtkWidget* cizim = nullptr;
  GtkWidget* baglanti = nullptr;
  Karekod kod;
  std::function<void()> kopyala;
};

constexpr int KAREKOD_KENAR = 4;  // light modules around the code, for scanners
constexpr int KAREKOD_PIKSEL = 6;

class GtkArayuz : public Arayuz {
 public:
  GtkArayuz(const std::string& ad, const std::filesystem::path& simge, spdlog::logger& gunluk)
      : ad_(ad), gunluk_(gunluk) {
    const std::string simge_adi = simge.empty() ? "audio-input-microphone" : simge.stem().string();
    gosterge_ = app_indicator_new("ostrevo", simge_adi.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!simge.empty()) app_indicator_set_icon_theme_path(gosterge_, simge.parent_path().c_str());
    app_indicator_set_title(gosterge_, ad.c_str());
    app_indicator_set_status(gosterge_, APP_INDICATOR_STATUS_ACTIVE);
    menu_ = GTK_MENU(gtk_menu_new());
  }

  ~GtkArayuz() override {
    pencereleri_kapat();
    yedek_.reset();
    g_object_unref(gosterge_);
    if (notify_is_initted()) notify_uninit();
  }

  void menu_kur(std::vector<MenuOgesi> ogeler) override {
    ogeler_ = std::move(ogeler);
    for (std::size_t i = 0; i < ogeler_.size(); ++i) {
      const auto& o = ogeler_[i];
      GtkWidget* w = o.ayirici ? gtk_separator_menu_item_new()
                     : o.isaretlenebilir ? gtk_check_menu_item_new_with_label(o.baslik.c_str())
                                         : gtk_menu_item_new_with_label(o.baslik.c_str());
      if (!o.ayirici) g_signal_connect(w, "activate", G_CALLBACK(&GtkArayuz::tiklandi), &ogeler_[i]);
      g_object_set_data(G_OBJECT(w), "ostrevo-arayuz", this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), w);
      widgetlar_.push_back(w);
    }
    gtk_widget_show_all(GTK_WIDGET(menu_));
    app_indicator_set_menu(gosterge_, menu_);
    if (!masaustu_modulu::tepsi_sahibi_var()) tepsisiz_baslat();
  }

  void durum_basligi(const std::string& simge) override {
    // The guide is the widest symbol, so the panel keeps one width for all of them.
    app_indicator_set_label(gosterge_, simge.c_str(), "●");
    if (yedek_) yedek_->durum_basligi(simge);
  }

  void oge_basligi(int oge, const std::string& baslik) override {
    gtk_menu_item_set_label(GTK_MENU_ITEM(widgetlar_.at(static_cast<std::size_t>(oge))), baslik.c_str());
    if (yedek_) yedek_->oge_basligi(oge, baslik);
  }

  void oge_isareti(int oge, bool isaretli) override {
    // Setting the state activates the item in GTK; that must not run the action again.
    bastir_ = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widgetlar_.at(static_cast<std::size_t>(oge))), isaretli);
    if (yedek_) yedek_->oge_isareti(oge, isaretli);
    bastir_ = false;
  }

  void bildir(const std::string& baslik, const std::string& alt_baslik, const std::string& metin) override {
    // A notification here has a summary and a body: the subtitle joins the title.
    const std::string ozet = alt_baslik.empty() ? baslik : baslik + " — " + alt_baslik;
    if (!notify_is_initted()) notify_init(ad_.c_str());
    NotifyNotification* n = notify_notification_new(ozet.c_str(), metin.c_str(), nullptr);
    GError* hata = nullptr;
    if (!notify_notification_show(n, &hata)) {
      // No notification service on this desktop: the log still has it. The text may carry a
      // person's data or the phone link: at debug level only.
      if (!bildirim_uyarisi_) gunluk_.warn("Bildirim gösterilemedi: {}", hata ? hata->message : "bilinmeyen hata");
      bildirim_uyarisi_ = true;
      gunluk_.info("Bildirim: {}", ozet);
      gunluk_.debug("Bildirim metni: {}", metin);
    }
    if (hata) g_error_free(hata);
    g_object_unref(n);
  }

  void metin_penceresi(const std::string& baslik, const std::string& mesaj, const std::string& metin, int genislik,
                       int yukseklik, const std::string& dugme, std::function<void()> kapaninca) override {
    auto acik = pencereler_.find(baslik);
    if (acik != pencereler_.end()) {
      MetinPenceresi& p = *acik->second;
      gtk_label_set_text(GTK_LABEL(p.mesaj), mesaj.c_str());
      gtk_widget_set_visible(p.mesaj, !mesaj.empty());
      gtk_text_buffer_set_text(p.metin, metin.c_str(), -1);
      gtk_window_present(GTK_WINDOW(p.pencere));
      return;
    }
    auto p = std::make_unique<MetinPenceresi>();
    p->kapaninca = std::move(kapaninca);
    p->pencere = gtk_dialog_new_with_buttons(baslik.c_str(), nullptr, GtkDialogFlags(0), dugme.c_str(),
                                             GTK_RESPONSE_CLOSE, nullptr);
    GtkWidget* icerik = gtk_dialog_get_content_area(GTK_DIALOG(p->pencere));
    gtk_container_set_border_width(GTK_CONTAINER(icerik), 8);
    p->mesaj = gtk_label_new(mesaj.c_str());
    gtk_label_set_xalign(GTK_LABEL(p->mesaj), 0);
    gtk_box_pack_start(GTK_BOX(icerik), p->mesaj, FALSE, FALSE, 4);
    GtkWidget* kaydirma = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(kaydirma, genislik, yukseklik);
    GtkWidget* alan = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(alan), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(alan), GTK_WRAP_WORD_CHAR);
    p->metin = gtk_text_view_get_buffer(GTK_TEXT_VIEW(alan));
    gtk_text_buffer_set_text(p->metin, metin.c_str(), -1);
    gtk_container_add(GTK_CONTAINER(kaydirma), alan);
    gtk_box_pack_start(GTK_BOX(icerik), kaydirma, TRUE, TRUE, 0);
    g_object_set_data(G_OBJECT(p->pencere), "ostrevo-arayuz", this);
    // The button and the window's own close button alike.
    g_signal_connect(p->pencere, "response", G_CALLBACK(&GtkArayuz::pencere_kapandi), nullptr);
    gtk_widget_show_all(p->pencere);
    if (mesaj.empty()) gtk_widget_hide(p->mesaj);
    gtk_window_present(GTK_WINDOW(p->pencere));
    pencereler_.emplace(baslik, std::move(p));
  }

  void karekod_penceresi(const std::string& baslik, const std::string& baglanti, const Karekod& kod,
                         std::function<void()> kopyala) override {
    if (karekod_) {
      karekod_->kod = kod;
      karekod_->kopyala = std::move(kopyala);
      gtk_label_set_text(GTK_LABEL(karekod_->baglanti), baglanti.c_str());
      karekod_boyutu();
      gtk_widget_queue_draw(karekod_->cizim);
      gtk_window_present(GTK_WINDOW(karekod_->pencere));
      return;
    }
    karekod_ = std::make_unique<KarekodPenceresi>();
    karekod_->kod = kod;
    karekod_->kopyala = std::move(kopyala);
    auto* p = karekod_.get();
    p->pencere = gtk_dialog_new_with_buttons(baslik.c_str(), nullptr, GtkDialogFlags(0), "Kopyala", GTK_RESPONSE_APPLY,
                                             "Kapat", GTK_RESPONSE_CLOSE, nullptr);
    gtk_window_set_resizable(GTK_WINDOW(p->pencere), FALSE);
    GtkWidget* icerik = gtk_dialog_get_content_area(GTK_DIALOG(p->pencere));
    gtk_container_set_border_width(GTK_CONTAINER(icerik), 8);
    GtkWidget* ipucu = gtk_label_new("Telefonun kamerasıyla okut ya da bağlantıyı kopyala.");
    gtk_box_pack_start(GTK_BOX(icerik), ipucu, FALSE, FALSE, 4);
    p->cizim = gtk_drawing_area_new();
    g_signal_connect(p->cizim, "draw", G_CALLBACK(&GtkArayuz::karekodu_ciz), p);
    gtk_box_pack_start(GTK_BOX(icerik), p->cizim, FALSE, FALSE, 4);
    p->baglanti = gtk_label_new(baglanti.c_str());
    gtk_label_set_selectable(GTK_LABEL(p->baglanti), TRUE);
    gtk_label_set_line_wrap(GTK_LABEL(p->baglanti), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(p->baglanti), PANGO_WRAP_CHAR);
    gtk_box_pack_start(GTK_BOX(icerik), p->baglanti, FALSE, FALSE, 4);
    karekod_boyutu();
    g_object_set_data(G_OBJECT(p->pencere), "ostrevo-arayuz", this);
    g_signal_connect(p->pencere, "response", G_CALLBACK(&GtkArayuz::karekod_yaniti), nullptr);
    gtk_widget_show_all(p->pencere);
    gtk_window_present(GTK_WINDOW(p->pencere));
  }

  void ana_iste(std::function<void()> is) override {
    auto* kutu = new std::function<void()>(std::move(is));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer veri) -> gboolean {
          (*static_cast<std::function<void()>*>(veri))();
          return G_SOURCE_REMOVE;
        },
        kutu, [](gpointer veri) { delete static_cast<std::function<void()>*>(veri); });
  }

  void calistir() override { gtk_main(); }

  void cik() override {
    pencereleri_kapat();
    if (gtk_main_level() > 0) gtk_main_quit();
  }

 private:
  // No tray host: the user learns what to install, and the menu shows in a window meanwhile.
  void tepsisiz_baslat() {
    const char* masaustu = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string ipucu = masaustu_modulu::tepsi_ipucu(masaustu ? masaustu : "");
    gunluk_.warn("Sistem tepsisi bulunamadı (oturum veri yolunda StatusNotifierWatcher yok); menü bir pencerede "
                 "gösteriliyor. {}",
                 ipucu);
    bildir(ad_, "Sistem tepsisi bulunamadı", "Menü bir pencerede açıldı. " + ipucu);
    yedek_.emplace(ad_, ogeler_, bastir_);
  }

  static void pencere_kapandi(GtkDialog* pencere, gint, gpointer) {
    auto* self = static_cast<GtkArayuz*>(g_object_get_data(G_OBJECT(pencere), "ostrevo-arayuz"));
    std::function<void()> kapaninca;
    for (auto it = self->pencereler_.begin(); it != self->pencereler_.end(); ++it) {
      if (it->second->pencere != GTK_WIDGET(pencere)) continue;
      kapaninca = std::move(it->second->kapaninca);
      self->pencereler_.erase(it);
      break;
    }
    gtk_widget_destroy(GTK_WIDGET(pencere));
    if (kapaninca) kapaninca();
  }

  void karekod_boyutu() {
    const int kenar = (karekod_->kod.boyut + 2 * KAREKOD_KENAR) * KAREKOD_PIKSEL;
    gtk_widget_set_size_request(karekod_->cizim, kenar, kenar);
  }

  // Dark modules on white, whatever the desktop's theme: a scanner needs the contrast.
  static gboolean karekodu_ciz(GtkWidget* w, cairo_t* cr, gpointer veri) {
    const auto& kod = static_cast<KarekodPenceresi*>(veri)->kod;
    const int kenar = (kod.boyut + 2 * KAREKOD_KENAR) * KAREKOD_PIKSEL;
    const double x0 = (gtk_widget_get_allocated_width(w) - kenar) / 2.0;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, x0, 0, kenar, kenar);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int y = 0; y < kod.boyut; ++y) {
      for (int x = 0; x < kod.boyut; ++x) {
        if (!kod.koyu_mu(x, y)) continue;
        cairo_rectangle(cr, x0 + (x + KAREKOD_KENAR) * KAREKOD_PIKSEL, (y + KAREKOD_KENAR) * KAREKOD_PIKSEL,
                        KAREKOD_PIKSEL, KAREKOD_PIKSEL);
      }
    }
    cairo_fill(cr);
    return TRUE;
  }

  // Copy keeps the window open; close and the window's own button end it.
  static void karekod_yaniti(GtkDialog* pencere, gint yanit, gpointer) {
    auto* self = static_cast<GtkArayuz*>(g_object_get_data(G_OBJECT(pencere), "ostrevo-arayuz"));
    if (yanit == GTK_RESPONSE_APPLY) {
      if (self->karekod_ && self->karekod_->kopyala) self->karekod_->kopyala();
      return;
    }
    auto p = std::move(self->karekod_);
    gtk_widget_destroy(GTK_WIDGET(pencere));
  }

  // Without their callbacks: what they would start has no point once the application is leaving.
  void pencereleri_kapat() {
    if (auto p = std::move(karekod_)) gtk_widget_destroy(p->pencere);
    auto pencereler = std::move(pencereler_);
    pencereler_.clear();
    for (auto& [baslik, p] : pencereler) gtk_widget_destroy(p->pencere);
  }

  static void tiklandi(GtkMenuItem* w, gpointer veri) {
    auto* self = static_cast<GtkArayuz*>(g_object_get_data(G_OBJECT(w), "ostrevo-arayuz"));
    if (self->bastir_) return;
    const auto& oge = *static_cast<const MenuOgesi*>(veri);
    if (oge.eylem) oge.eylem();
  }

  std::string ad_;
  spdlog::logger& gunluk_;
  AppIndicator* gosterge_ = nullptr;
  GtkMenu* menu_ = nullptr;
  std::vector<MenuOgesi> ogeler_;
  std::vector<GtkWidget*> widgetlar_;
  std::map<std::string, std::unique_ptr<MetinPenceresi>> pencereler_;  // open text windows by title
  std::unique_ptr<KarekodPenceresi> karekod_;  // the open pairing window
  std::optional<masaustu_modulu::MenuPenceresi> yedek_;                 // the menu's window, without a tray
  bool bastir_ = false;
  bool bildirim_uyarisi_ = false;
};

}  // namespace

}  // namespace ostrevo::uygulama

namespace ostrevo::masaustu_modulu {

std::unique_ptr<uygulama::Arayuz> gtk_arayuzu(const std::string& uygulama_adi, const std::filesystem::path& simge,
                                              spdlog::logger& gunluk, std::string& neden) {
  if (!gtk_init_check(nullptr, nullptr)) {
    neden = "Masaüstüne bağlanılamadı (ekran açılamadı).";
    return nullptr;
  }
  g_set_application_name(uygulama_adi.c_str());
  return std::make_unique<uygulama::GtkArayuz>(uygulama_adi, simge, gunluk);
}

}  // namespace ostrevo::masaustu_modulu
