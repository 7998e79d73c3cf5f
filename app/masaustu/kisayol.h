// The global hotkey: the hotkey text ("<alt>+<cmd>+j"), and a listener that runs a system-wide
// key hook on a thread of its own and calls back each time the combination is pressed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/masaustu/dinleyici.h"

namespace ostrevo::masaustu {

enum Degistirici : unsigned { ALT = 1, CMD = 2, CTRL = 4, SHIFT = 8 };

// A parsed hotkey: its modifiers and exactly one other key, either one character (ASCII letters
// lower-cased) or a named key. Named keys, written in angle brackets like the modifiers:
//   <space> <enter> <tab> <esc> <backspace> <delete> <insert> <home> <end> <page_up> <page_down>
//   <up> <down> <left> <right> <f1> … <f20>
// Names may be written in any letter case. <cmd> is the Command key on a Mac and the Super
// (Windows) key elsewhere. "+" itself cannot be the key: it separates the names.
struct Kisayol {
  unsigned degistiriciler = 0;
  char32_t karakter = 0;  // when not a named key
  std::string adli_tus;   // the name without brackets, e.g. "f5", or empty
};

// Throws std::invalid_argument with a Turkish reason: an empty part ("<alt>+<cmd>+"), an unknown
// name ("<süper>"), a part of more than one character, no key besides the modifiers, or two.
Kisayol kisayol_coz(std::string_view metin);

// A system-wide key hook for one combination.
class Kanca {
 public:
  virtual ~Kanca() = default;
  // Builds the hook and runs it on the calling thread until durdur(); calls `eylem` on each press.
  // Throws std::runtime_error when it cannot be built or run.
  virtual void calistir(const Kisayol& kisayol, const std::function<void()>& eylem) = 0;
  // From any thread, before or during calistir: the hook ends (or never starts).
  virtual void durdur() = 0;
};

// The listener of both systems around their hooks.
class KisayolDinleyici : public Dinleyici {
 public:
  struct Sistem {
    // Whether the process may watch the keyboard (the Mac's Accessibility trust).
    std::function<bool()> izin_var = [] { return true; };
    // A hook, or null when the system offers none now (no X display).
    std::function<std::shared_ptr<Kanca>()> kanca_yap;
  };

  KisayolDinleyici(std::string kisayol, std::function<void()> geri_cagri, Sistem sistem);
  ~KisayolDinleyici() override;

  Baslama basla() override;
  void durdur() override;
  bool calisiyor() const override;

 private:
  struct Durum;
  std::string kisayol_;
  Sistem sistem_;
  std::shared_ptr<Durum> durum_;
};

}  // namespace ostrevo::masaustu
