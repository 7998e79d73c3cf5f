// What the desktop application needs from a menu-bar or tray toolkit. The application's logic is
// written once against this; each system has its own small implementation, and tests use a fake.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ortak/karekod.h"

namespace ostrevo::uygulama {

struct MenuOgesi {
  std::string baslik;          // empty with ayirici
  bool ayirici = false;
  bool isaretlenebilir = false;  // a check-mark item
  std::string tus;             // key equivalent with the Command key, where the toolkit has them
  std::function<void()> eylem;
};

// Every call but ana_iste is made on the main thread, the one that runs calistir().
class Arayuz {
 public:
  virtual ~Arayuz() = default;

  // Builds the menu once; later calls address items by their index in this list.
  virtual void menu_kur(std::vector<MenuOgesi> ogeler) = 0;
  virtual void durum_basligi(const std::string& simge) = 0;
  virtual void oge_basligi(int oge, const std::string& baslik) = 0;
  virtual void oge_isareti(int oge, bool isaretli) = 0;
  virtual void bildir(const std::string& baslik, const std::string& alt_baslik, const std::string& metin) = 0;
  // A window with a read-only text field of the given size and one button; kapaninca runs on the
  // main thread when the user closes it (where the toolkit shows it modally, before this returns).
  // A window of the same title still open is brought to the front with the new text instead of a
  // second one; the first kapaninca stays. Quitting (cik) closes the windows without running it.
  virtual void metin_penceresi(const std::string& baslik, const std::string& mesaj, const std::string& metin,
                               int genislik, int yukseklik, const std::string& dugme,
                               std::function<void()> kapaninca) = 0;
  // A small window for pairing a phone: the QR code, the link as text, a copy button that runs
  // kopyala on the main thread (the window stays), and a close button. A second call while it is
  // open brings it to the front with the new code. Quitting closes it.
  virtual void karekod_penceresi(const std::string& baslik, const std::string& baglanti, const Karekod& kod,
                                 std::function<void()> kopyala) = 0;
  // Runs the work on the main thread, soon; callable from any thread.
  virtual void ana_iste(std::function<void()> is) = 0;
  // Runs the toolkit's main loop until cik().
  virtual void calistir() = 0;
  virtual void cik() = 0;
};

// This system's toolkit with the application's icon, or null with a Turkish reason in `neden`
// (no display, say).
std::unique_ptr<Arayuz> arayuz_sec(const std::string& uygulama_adi, const std::filesystem::path& simge,
                                   std::string& neden);

}  // namespace ostrevo::uygulama
