// The desktop's clipboard, as plain UTF-8 text.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/ayarlar.h"

namespace ostrevo::platform {

class Pano {
 public:
  virtual ~Pano() = default;
  // Blocking; call them from the worker pool.
  // The clipboard's text; nullopt when the limit passed. An empty or non-text clipboard is "".
  // Throws std::runtime_error when the program cannot be started.
  virtual std::optional<std::string> oku(std::chrono::milliseconds sure) = 0;
  // Puts the text on the clipboard; false on a time-out, a failure or a program that cannot start.
  virtual bool yaz(const std::string& metin, std::chrono::milliseconds sure) = 0;
};

// A clipboard served by two commands: one prints the text (its exit status is not examined: an
// empty clipboard makes some of them fail), the other takes it on standard input.
std::shared_ptr<Pano> komut_panosu(std::vector<std::string> okuma, std::vector<std::string> yazma);

// This system's implementation, or null where the session has no clipboard (implemented per system).
std::shared_ptr<Pano> pano_sec(const OrtamOku& ortam);

// The process-wide choice, made once on first use from the process's environment.
inline const std::shared_ptr<Pano>& pano() {
  static const std::shared_ptr<Pano> secilen = pano_sec(sistem_ortami());
  return secilen;
}

}  // namespace ostrevo::platform
