#include "app/core/uzaktan_okuma.h"

#include <mutex>

#include "app/ortak/gunluk.h"

namespace ostrevo {

namespace {

struct Kayit {
  std::mutex kilit;
  UzaktanOkumaBildiricisi bildirici;
};

Kayit& kayit() {
  static Kayit k;
  return k;
}

}  // namespace

void uzaktan_okuma_bildiricisi(UzaktanOkumaBildiricisi bildirici) {
  std::lock_guard k(kayit().kilit);
  kayit().bildirici = std::move(bildirici);
}

void uzaktan_okundu(const AracIstegi& istek, const std::string& baslik) {
  if (!istek.oturum_al() || !istek.oturum_al()->uzaktan()) return;
  log("core.registry").info("{}", baslik);
  // Held while calling, so a notifier being cleared (desktop mode ending) is never called after.
  std::lock_guard k(kayit().kilit);
  if (kayit().bildirici) kayit().bildirici(baslik);
}

}  // namespace ostrevo
