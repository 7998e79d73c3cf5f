// The tray menu in a small window of its own, for a desktop where nothing shows the indicator (no
// StatusNotifierWatcher on the session bus: GNOME without its extension, a bare window manager).
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "app/uygulama/arayuz.h"

namespace ostrevo::masaustu_modulu {

// Whether a tray host owns the watcher's name on the session bus now; false without a bus.
bool tepsi_sahibi_var();

// What to install or turn on so that a tray shows, in Turkish, for the desktop named in
// XDG_CURRENT_DESKTOP.
std::string tepsi_ipucu(const std::string& masaustu);

// The items are the tray menu's own (same actions); the toolkit sets titles and check marks on
// both. `bastir` is the toolkit's flag that holds back the action while it sets a check mark.
// Closing the window minimises it: it is the application's only face, so only Çıkış ends it.
class MenuPenceresi {
 public:
  MenuPenceresi(const std::string& baslik, const std::vector<uygulama::MenuOgesi>& ogeler, const bool& bastir);
  ~MenuPenceresi();
  MenuPenceresi(const MenuPenceresi&) = delete;
  MenuPenceresi& operator=(const MenuPenceresi&) = delete;

  void durum_basligi(const std::string& simge);
  void oge_basligi(int oge, const std::string& baslik);
  void oge_isareti(int oge, bool isaretli);

 private:
  static void tiklandi(GtkButton* w, gpointer veri);

  std::string ad_;
  const bool& bastir_;
  GtkWidget* pencere_ = nullptr;
  GtkWidget* durum_ = nullptr;
  std::vector<GtkWidget*> dugmeler_;  // one per item, separators included
};

}  // namespace ostrevo::masaustu_modulu
