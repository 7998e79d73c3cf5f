/*
 * Asks the session bus whether a tray host is present, words the advice for when there is none,
 * and mirrors the tray menu as a column of GTK buttons. The window borrows the caller's item list
 * and suppression flag instead of copying them, so both must outlive it and the list must not
 * reallocate. Clicks run the borrowed item's action unless the flag is set.
 */
#include "app/masaustu_modulu/menu_penceresi.h"

namespace ostrevo::masaustu_modulu {

namespace {

constexpr const char* IZLEYICI = "org.kde.StatusNotifierWatcher";

}  // namespace

bool tepsi_sahibi_var() {
  GError* hata = nullptr;
  GDBusConnection* veriyolu = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &hata);
  if (!veriyolu) {
    g_clear_error(&hata);
    return false;
  }
  // The call blocks for at most 2000 ms, and a timeout or error counts as no tray host.
  GVariant* yanit = g_dbus_connection_call_sync(veriyolu, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", IZLEYICI),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &hata);
  g_object_unref(veriyolu);
  if (!yanit) {
    g_clear_error(&hata);
    return false;
  }
  // GVariant's "b" format writes a gboolean, which is int-sized, so a C++ bool would be too small
  // here.
  gboolean var = FALSE;
  g_variant_get(yanit, "(b)", &var);
  g_variant_unref(yanit);
  return var;
}

std::string tepsi_ipucu(const std::string& masaustu) {
  // A substring test, because the variable may hold a colon-separated list such as "ubuntu:GNOME".
  if (masaustu.find("GNOME") != std::string::npos) {
    return "GNOME'da simgenin görünmesi için 'AppIndicator and KStatusNotifierItem Support' uzantısını kurup "
           "etkinleştir (Debian/Ubuntu: gnome-shell-extension-appindicator), sonra oturumu yeniden aç.";
  }
  return "Simgenin görünmesi için masaüstüne bir sistem tepsisi (StatusNotifierItem gösteren bir panel ya da "
         "tepsi eklentisi) kurup etkinleştir.";
}

MenuPenceresi::MenuPenceresi(const std::string& baslik, const std::vector<uygulama::MenuOgesi>& ogeler,
                             const bool& bastir)
    : ad_(baslik), bastir_(bastir) {
  pencere_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(pencere_), baslik.c_str());
  gtk_window_set_resizable(GTK_WINDOW(pencere_), FALSE);
  g_signal_connect(pencere_, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     gtk_window_iconify(GTK_WINDOW(w));
                     // TRUE stops GTK's default handler, which would destroy the window and leave
                     // pencere_ and the button pointers dangling.
                     return TRUE;
                   }),
                   nullptr);
  GtkWidget* kutu = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_set_border_width(GTK_CONTAINER(kutu), 8);
  gtk_container_add(GTK_CONTAINER(pencere_), kutu);
  durum_ = gtk_label_new(baslik.c_str());
  gtk_label_set_xalign(GTK_LABEL(durum_), 0);
  gtk_box_pack_start(GTK_BOX(kutu), durum_, FALSE, FALSE, 4);
  for (const auto& o : ogeler) {
    GtkWidget* w = o.ayirici ? gtk_separator_new(GTK_ORIENTATION_HORIZONTAL)
                   : o.isaretlenebilir ? gtk_check_button_new_with_label(o.baslik.c_str())
                                       : gtk_button_new_with_label(o.baslik.c_str());
    if (!o.ayirici) {
      if (!o.isaretlenebilir) {
        gtk_button_set_relief(GTK_BUTTON(w), GTK_RELIEF_NONE);
        gtk_widget_set_halign(gtk_bin_get_child(GTK_BIN(w)), GTK_ALIGN_START);
      }
      // The handler is static and its data slot already carries the item, so the flag's address
      // travels on the widget.
      g_object_set_data(G_OBJECT(w), "ostrevo-bastir", const_cast<bool*>(&bastir_));
      g_signal_connect(w, "clicked", G_CALLBACK(&MenuPenceresi::tiklandi), const_cast<uygulama::MenuOgesi*>(&o));
    }
    gtk_box_pack_start(GTK_BOX(kutu), w, FALSE, FALSE, 0);
    // Separators are stored too, so an index into the item list finds the same entry here.
    dugmeler_.push_back(w);
  }
  gtk_widget_show_all(pencere_);
  gtk_window_present(GTK_WINDOW(pencere_));
}

MenuPenceresi::~MenuPenceresi() { gtk_widget_destroy(pencere_); }

void MenuPenceresi::durum_basligi(const std::string& simge) {
  gtk_label_set_text(GTK_LABEL(durum_), (simge + "  " + ad_).c_str());
}

// The index must not be a separator's, which has no child label; one out of range throws
// std::out_of_range.
void MenuPenceresi::oge_basligi(int oge, const std::string& baslik) {
  // The button's own label, so a plain item keeps its alignment.
  gtk_label_set_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(dugmeler_.at(static_cast<std::size_t>(oge))))), baslik.c_str());
}

void MenuPenceresi::oge_isareti(int oge, bool isaretli) {
  // A changed state makes GTK emit "clicked", so the caller must raise the flag first or the
  // item's action would run.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dugmeler_.at(static_cast<std::size_t>(oge))), isaretli);
}

void MenuPenceresi::tiklandi(GtkButton* w, gpointer veri) {
  // Read through the pointer at click time, so the handler sees the flag's current value.
  if (*static_cast<const bool*>(g_object_get_data(G_OBJECT(w), "ostrevo-bastir"))) return;
  const auto& oge = *static_cast<const uygulama::MenuOgesi*>(veri);
  if (oge.eylem) oge.eylem();
}

}  // namespace ostrevo::masaustu_modulu
