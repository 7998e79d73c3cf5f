// The parts of the permission checks that both systems build on: the report's layout, the Mac's
// TCC database reader and login items (portable, so tests drive them with built databases and a
// fake `osascript`), and the Linux checks.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/config/ayarlar.h"
#include "app/masaustu/izinler.h"
#include "app/platform/betik.h"

namespace ostrevo::masaustu {

inline constexpr const char* PAKET_KIMLIGI = "com.velotram.ostrevo";
inline constexpr const char* UYGULAMA_PAKETI = "/Applications/Ostrevo.app";

// What differs between the systems' reports; the layout is the same.
struct RaporBicimi {
  // The status as shown in the report's column.
  std::function<std::string(const std::string&)> gorunen = [](const std::string& d) { return d; };
  std::vector<std::string> kural_sonrasi;  // lines right after the closing rule
  std::string aciklama;                    // the symbols' legend
  std::vector<std::string> notlar;         // after the legend and an empty line
};

// Writes the report; true when every mandatory entry is "verildi". Widths count characters.
bool rapor_yaz(std::ostream& cikti, const std::vector<IzinDurumu>& durum, const RaporBicimi& bicim);

// One service's status in a TCC database, read-only, waiting at most 3 s for a lock; rows are
// looked up under each client identifier in order. Any database problem gives "bilinmiyor".
std::string tcc_oku(const std::filesystem::path& veritabani, const std::string& servis,
                    const std::vector<std::string>& kimlikler);

// The running program's own path with every link resolved (per system), or empty.
std::filesystem::path calistirilabilir_yol();

// The client identifiers a permission may be recorded under: the bundle identifier, then the
// resolved path of the executable.
std::vector<std::string> kimlikler();

// The Mac's permissions, in the report's order.
const std::vector<Izin>& mac_izinleri();

// What the Mac's permission checks ask the system; the Mac supplies the real calls, tests fakes.
struct MacSistemi {
  std::filesystem::path tcc_db;
  std::vector<std::string> kimlikler;
  std::function<std::string()> erisilebilirlik_durumu;
  std::function<std::string()> ekran_kaydi_durumu;
  std::function<bool()> erisilebilirlik_iste;
  std::function<bool()> ekran_kaydi_iste;
  std::function<bool(std::chrono::duration<double>)> konusma_yetki_iste;
  std::function<void(const std::string&)> ac;  // opens a settings pane's URL
  std::function<bool()> uygulama_kurulu;       // whether UYGULAMA_PAKETI exists
  std::shared_ptr<platform::BetikCalistirici> betik;
  std::chrono::milliseconds liste_suresi{15000};
  std::chrono::milliseconds degistirme_suresi{20000};
};
std::shared_ptr<Izinler> mac_izin_denetimi(MacSistemi sistem);

// What the Linux report checks; each function gives a status.
struct LinuxSistemi {
  OrtamOku ortam;
  std::vector<std::string> tanima_komutu;
  std::function<std::string()> mikrofon_durumu;  // a usable default input device
  std::vector<std::filesystem::path> modul_yerleri{};  // where the desktop module may be
  std::chrono::milliseconds portal_suresi{5000};    // the desktop portal's time to answer
};
std::shared_ptr<Izinler> linux_izin_denetimi(LinuxSistemi sistem);

// "verildi" when PortAudio's default input device opens, "reddedildi" when there is none or it
// cannot be opened, "bilinmiyor" when the audio system does not start. What the audio libraries
// print to standard error while they probe (ALSA's and JACK's complaints) is dropped.
std::string mikrofon_durumu();

// The XDG autostart entry (in $XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
std::filesystem::path otomatik_baslatma_dosyasi(const OrtamOku& ortam);
std::string otomatik_baslatma_girdisi(const std::filesystem::path& program, const std::string& uygulama);

}  // namespace ostrevo::masaustu
