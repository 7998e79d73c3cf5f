// Automation scripts run against the desktop's own applications (AppleScript on a Mac: Calendar,
// Reminders, System Events…). Linux has no common counterpart, so there is none there.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/ayarlar.h"

namespace ostrevo::platform {

// The failure text of a run that reached its time limit.
inline constexpr const char* ZAMAN_ASIMI = "İşlem zaman aşımına uğradı.";

struct BetikSonucu {
  bool basarili = false;
  std::string metin;  // the script's output on success, else why it failed (Turkish or the system's)
};

class BetikCalistirici {
 public:
  virtual ~BetikCalistirici() = default;
  // Runs one script within the limit; blocking, so call it from the worker pool. Outcomes:
  //   time limit reached (the process is killed): failure, "İşlem zaman aşımına uğradı.";
  //   non-zero exit: failure, the error output trimmed, or "AppleScript hatası" when that is empty;
  //   exit 0: success, the output trimmed.
  // Throws std::runtime_error when the interpreter cannot be started at all.
  virtual BetikSonucu calistir(const std::string& betik, std::chrono::milliseconds sure) = 0;
};

// An AppleScript string literal: the text between double quotes, every backslash and double quote
// escaped with a backslash. Every text from the model goes into a script this way.
std::string applescript_metni(std::string_view metin);

// The program `osascript` found on PATH, run as ["osascript", "-e", betik]. Portable code: only
// the Mac has the real program, but tests elsewhere put a fake of it on PATH.
std::shared_ptr<BetikCalistirici> osascript_calistirici();

// Runs a program by name within the limit and judges it the way a script is judged: exit 0 gives its
// trimmed output; another status the trimmed error output, else `bos_hata`, else a Turkish text
// naming the status; the limit "İşlem zaman aşımına uğradı.". Throws std::runtime_error when the
// program cannot be started.
BetikSonucu komut_sonucu(std::vector<std::string> argumanlar, std::chrono::milliseconds sure,
                         std::string_view bos_hata = {});

// This system's implementation, or null where there is none (implemented per system).
std::shared_ptr<BetikCalistirici> betik_sec(const OrtamOku& ortam);

// The process-wide choice, made once on first use from the process's environment.
inline const std::shared_ptr<BetikCalistirici>& betik() {
  static const std::shared_ptr<BetikCalistirici> secilen = betik_sec(sistem_ortami());
  return secilen;
}

}  // namespace ostrevo::platform
