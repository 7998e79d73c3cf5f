// Automation scripts run against the desktop's own applications (AppleScript on a Mac: Calendar,
// Reminders, System Events…). Linux has no common counterpart, so there is none there.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/config/ayarlar.h"

namespace ostrevo::platform {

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

// The program `osascript` found on PATH, run as ["osascript", "-e", betik]. Portable code: only
// the Mac has the real program, but tests elsewhere put a fake of it on PATH.
std::shared_ptr<BetikCalistirici> osascript_calistirici();

// This system's implementation, or null where there is none (implemented per system).
std::shared_ptr<BetikCalistirici> betik_sec(const OrtamOku& ortam);

// The process-wide choice, made once on first use from the process's environment.
inline const std::shared_ptr<BetikCalistirici>& betik() {
  static const std::shared_ptr<BetikCalistirici> secilen = betik_sec(sistem_ortami());
  return secilen;
}

}  // namespace ostrevo::platform
