// Control of the desktop: output volume, the music player, the screen lock and the trash. Each is
// its own facility, null where this system (or this session) has none.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/ayarlar.h"
#include "app/platform/betik.h"

namespace ostrevo::platform {

// All calls block (call them from the worker pool) and answer like a script: success with the
// output, or failure with why (the system's error text, or a Turkish one). They throw
// std::runtime_error only when the program behind them cannot be started.

class SesDenetimi {
 public:
  virtual ~SesDenetimi() = default;
  // The output volume 0-100 as text.
  virtual BetikSonucu oku() = 0;
  // seviye is already within 0-100.
  virtual BetikSonucu ayarla(int seviye) = 0;
};

class Uygulamalar {
 public:
  virtual ~Uygulamalar() = default;
  // Starts the application of that name or brings it to the front.
  virtual BetikSonucu ac(const std::string& ad) = 0;
  // Asks it to quit as a user closing it would; never kills it.
  virtual BetikSonucu kapat(const std::string& ad) = 0;
  // Whether kapat and acik can work in this session at all (a Wayland session has no common way
  // to list or close other programs' windows).
  virtual bool pencereleri_gorur() const { return true; }
  // On success the names of the running graphical applications, in `adlar`.
  struct Liste {
    BetikSonucu sonuc;
    std::vector<std::string> adlar;
  };
  virtual Liste acik() = 0;
};

// The music operations, keys of the tool's table.
enum class MuzikIslemi { cal, duraklat, sonraki, onceki };

class MuzikCalar {
 public:
  virtual ~MuzikCalar() = default;
  // The player to drive: the first running one in the order tried; nullopt when none runs.
  virtual std::optional<std::string> acik_calar() = 0;
  // "track — artist" of what the player plays.
  virtual BetikSonucu calan(const std::string& calar) = 0;
  virtual BetikSonucu uygula(const std::string& calar, MuzikIslemi islem) = 0;
};

class EkranKilidi {
 public:
  virtual ~EkranKilidi() = default;
  virtual BetikSonucu kilitle() = 0;
};

class CopKutusu {
 public:
  virtual ~CopKutusu() = default;
  // Moves an existing file or folder to the trash, where it can be restored from.
  virtual BetikSonucu tasi(const std::filesystem::path& yol) = 0;
};

// An application window of the desktop, as the display server knows it.
struct Pencere {
  std::string kimlik;  // the server's id, for closing it
  std::string ornek;   // WM_CLASS instance ("gedit")
  std::string sinif;   // WM_CLASS class ("Gedit")
  // The file names its process runs as (its executable's, its first argument's), when the window
  // says which process it is (_NET_WM_PID) and that process runs on this machine.
  std::vector<std::string> programlar;
  unsigned long pid = 0;                // _NET_WM_PID on this machine; 0 when unknown
  std::vector<std::string> argumanlar{};  // that process's command line, when readable
};

// The application windows, read and closed through the display server itself.
class Pencereler {
 public:
  virtual ~Pencereler() = default;
  // The application windows (panels and the desktop itself left out), or a failure saying why.
  struct Liste {
    BetikSonucu sonuc;
    std::vector<Pencere> pencereler;
  };
  virtual Liste listele() = 0;
  // The request a window's close button makes; never kills its program.
  virtual BetikSonucu kapat(const Pencere& pencere) = 0;
};

// The windows of an X11 display: null without a reachable display (Linux only).
std::shared_ptr<Pencereler> x11_pencereleri(const OrtamOku& ortam);

struct Denetimler {
  std::shared_ptr<Uygulamalar> uygulamalar;
  std::shared_ptr<SesDenetimi> ses;
  std::shared_ptr<MuzikCalar> muzik;
  std::shared_ptr<EkranKilidi> kilit;
  std::shared_ptr<CopKutusu> cop;
};

// The Mac's facilities over an AppleScript runner. Portable, so tests drive it with a fake
// `osascript` on PATH.
Denetimler applescript_denetimleri(std::shared_ptr<BetikCalistirici> betik);

// The Linux desktop's facilities found on PATH (wpctl or pactl, playerctl, loginctl or
// xdg-screensaver, gio or gtk-launch): applications are opened in any graphical session (X11 or
// Wayland), and closed and listed only with `pencereler`. Portable for the same reason as above.
Denetimler linux_denetimleri(const OrtamOku& ortam, std::shared_ptr<Pencereler> pencereler);

// This system's choice (implemented per system).
Denetimler denetimler_sec(const OrtamOku& ortam);

inline const Denetimler& denetimler() {
  static const Denetimler secilen = denetimler_sec(sistem_ortami());
  return secilen;
}

}  // namespace ostrevo::platform
