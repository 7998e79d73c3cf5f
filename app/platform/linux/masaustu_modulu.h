// The desktop module: the tray (GTK, the indicator, notifications), the facilities that talk to
// the X server (capture, windows, hotkey) and those a Wayland session offers through the desktop
// portal on the session bus (capture, hotkey), in a shared library of its own that only desktop mode
// loads. The server, the terminal mode and every option then run on a machine without any of those
// libraries, and start without paying for them.
//
// The module takes what it needs from the program as arguments (the logger its messages go to) and
// links none of our code: no setting, logger or pool can exist twice, and the program needs no
// exported symbols, which would make its own start slower. The program finds the module from its
// own path; nothing here loads it by itself.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/config/ayarlar.h"

namespace spdlog {
class logger;
}
namespace ostrevo::uygulama {
class Arayuz;
}
namespace ostrevo::masaustu {
class Kanca;
}

namespace ostrevo::platform {

class EkranYakalayici;
class Pencereler;

// Bumped whenever this table or a type it passes changes: a module from another build is refused
// instead of called through the wrong layout.
inline constexpr int MASAUSTU_MODULU_SURUMU = 4;

// What the module offers; `ekran` is a DISPLAY value, and each facility is null when that X display
// cannot be reached.
struct MasaustuModulu {
  int surum;
  // The tray application, or null with a Turkish reason (the display did not open).
  std::unique_ptr<uygulama::Arayuz> (*arayuz)(const std::string& uygulama_adi, const std::filesystem::path& simge,
                                              spdlog::logger& gunluk, std::string& neden);
  std::shared_ptr<EkranYakalayici> (*ekran)(const std::string& ekran);
  std::shared_ptr<Pencereler> (*pencereler)(const std::string& ekran);
  std::shared_ptr<masaustu::Kanca> (*kanca)(const std::string& ekran);
  // Wayland: capture and the hotkey through the desktop portal, each null when the session bus's
  // portal does not offer it (org.freedesktop.portal.Screenshot, .GlobalShortcuts).
  std::shared_ptr<EkranYakalayici> (*portal_ekrani)();
  std::shared_ptr<masaustu::Kanca> (*portal_kancasi)();
  // Whether that portal offers an interface now (a round trip on the session bus).
  bool (*portal_sunar)(const char* arayuz);
};

inline constexpr const char* MASAUSTU_MODULU_DOSYASI = "libostrevo-masaustu.so";
// The module's one exported function: extern "C" const MasaustuModulu* ostrevo_masaustu_modulu().
inline constexpr const char* MASAUSTU_MODULU_GIRISI = "ostrevo_masaustu_modulu";

// Where the program at `program` looks for the module, in order: beside it (a build tree), then
// <prefix>/<libdir>/ostrevo for a program installed as <prefix>/bin/ostrevo.
std::vector<std::filesystem::path> masaustu_modulu_yerleri(const std::filesystem::path& program);

// Opens the first module file found at `yerler`: its table, or a Turkish reason saying what is
// missing (the module, or a library it needs). Sets nothing for the process; a module once opened
// stays mapped, since the toolkits cannot be unloaded.
std::variant<const MasaustuModulu*, std::string> masaustu_modulunu_bul(const std::vector<std::filesystem::path>& yerler);

// The reason for the dynamic loader's error text when the module file is there but did not load.
std::string modul_yukleme_nedeni(const std::string& yukleyici_hatasi);

// Makes the module found at `yerler` the process's module; nullopt once one is loaded, else the
// Turkish reason. Called at the start of desktop mode, before the facilities are chosen.
std::optional<std::string> masaustu_modulunu_yukle(const std::vector<std::filesystem::path>& yerler);

// The process's module, or null (every mode but the desktop, or before it loaded).
const MasaustuModulu* masaustu_modulu();

// The X display to use for capture and windows: DISPLAY, but not in a Wayland session, where an X11
// client sees only XWayland's own windows (its root window is no picture of the screen).
std::optional<std::string> x11_oturumu(const OrtamOku& ortam);

// A Wayland session: its display is named (WAYLAND_DISPLAY).
bool wayland_oturumu(const OrtamOku& ortam);

}  // namespace ostrevo::platform
