// The hotkey in a Wayland session: a shortcut bound through the desktop portal's GlobalShortcuts.
// The desktop owns the keyboard and tells us when the shortcut fires; it may show the user a
// dialog to confirm (or change) the keys first.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <string>

#include "app/masaustu/kisayol.h"

namespace ostrevo::masaustu {

class PortalKanca : public Kanca {
 public:
  // `baglama_suresi`: how long the user may take over the desktop's confirmation.
  explicit PortalKanca(std::chrono::milliseconds baglama_suresi = std::chrono::minutes(5));
  ~PortalKanca() override;
  PortalKanca(const PortalKanca&) = delete;
  PortalKanca& operator=(const PortalKanca&) = delete;

  // Opens a portal session, binds the one shortcut with `kisayol` as its preferred trigger, then
  // calls `eylem` each time the desktop says it was pressed. The session is closed on return.
  void calistir(const Kisayol& kisayol, const std::function<void()>& eylem) override;
  void durdur() override;

  // The shortcut is bound / calistir has returned (for tests).
  bool hazir() const { return hazir_; }
  bool bitti() const { return bitti_; }

 private:
  GMainContext* baglam_;  // the session's signals are served here; durdur() wakes it
  std::chrono::milliseconds sure_;
  std::atomic<bool> durdu_{false};
  std::atomic<bool> hazir_{false};
  std::atomic<bool> bitti_{false};
};

// The id of our one shortcut.
inline constexpr const char* KISAYOL_KIMLIGI = "mikrofon";

// A hotkey as the shortcuts specification writes a trigger: "ALT+LOGO+j", "CTRL+SHIFT+F5".
std::string portal_tetigi(const Kisayol& kisayol);

}  // namespace ostrevo::masaustu
