// What a phone session reads of this computer (its clipboard, its screen) is shown at the computer,
// so whoever sits there knows. Desktop mode sets the notifier; elsewhere only the log says it.
#pragma once

#include <functional>
#include <string>

#include "app/core/arac.h"

namespace ostrevo {

using UzaktanOkumaBildiricisi = std::function<void(const std::string& baslik)>;

// Set (or cleared with an empty one) by desktop mode; called from the tools' threads.
void uzaktan_okuma_bildiricisi(UzaktanOkumaBildiricisi bildirici);

// When the call serves a phone session: one info line with the title and the notification.
void uzaktan_okundu(const AracIstegi& istek, const std::string& baslik);

}  // namespace ostrevo
