// The permissions the assistant needs, the system's prompts for them, and start at login.
// On a Mac these are the privacy permissions and the user's login items; on Linux the report
// covers what this system needs instead and start at login is an XDG autostart entry.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ostrevo::masaustu {

inline constexpr const char* VERILDI = "verildi";
inline constexpr const char* REDDEDILDI = "reddedildi";
inline constexpr const char* SORULMADI = "sorulmadı";
inline constexpr const char* BILINMIYOR = "bilinmiyor";
// Not missing: this session does without it (Linux: the desktop portal in an X11 session).
inline constexpr const char* GEREKMIYOR = "gerekmiyor";

// "verildi" → "✓", "reddedildi" → "✗", "sorulmadı" → "•", "gerekmiyor" → "–", anything else → "?".
std::string simge(const std::string& durum);

struct Izin {
  std::string anahtar;
  std::string ad;
  std::string nicin;
  std::string ayar_bolmesi;
  bool zorunlu = false;
};

using IzinDurumu = std::pair<Izin, std::string>;

class Izinler {
 public:
  virtual ~Izinler() = default;
  // Every permission with its status, in the report's order. Blocking (at most a few seconds).
  virtual std::vector<IzinDurumu> durum() = 0;
  // Asks the system for what is missing; display name → granted, only for what was asked.
  virtual std::map<std::string, bool> eksikleri_iste() = 0;
  // Opens the permission's settings pane, or says in words what to do where there is none.
  virtual void bolmeyi_ac(const Izin& izin) = 0;
  // Prints the report; true when every mandatory permission is granted.
  virtual bool rapor_yazdir(std::ostream& cikti) = 0;

  // Start at login, under the application's name.
  virtual bool giris_ogesi_var_mi(const std::string& uygulama = "Ostrevo") = 0;
  virtual std::pair<bool, std::string> giris_ogesi_ekle(const std::string& paket_yolu,
                                                        const std::string& uygulama = "Ostrevo") = 0;
  virtual std::pair<bool, std::string> giris_ogesi_kaldir(const std::string& uygulama = "Ostrevo") = 0;
};

// The entries whose status is "reddedildi" or "sorulmadı" ("bilinmiyor" is not missing).
std::vector<IzinDurumu> eksikler(const std::vector<IzinDurumu>& durum);

}  // namespace ostrevo::masaustu
