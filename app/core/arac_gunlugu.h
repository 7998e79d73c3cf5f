// What the log keeps of a tool call at the default level: enough to follow what happened (the
// tool, the call, how big each argument was, how it ended, how long it took), never what the
// arguments or the result say, which may name people (subscribers, phone numbers, debts,
// clipboard text, remembered facts). The contents go to debug level only.
#pragma once

#include <string>

#include "app/ortak/json.h"

namespace ostrevo::arac_gunlugu {

// "yol=12 bayt, kalici=4 bayt": each argument's name with the size of its value (text as is,
// anything else as JSON); "argüman yok" when there are none.
std::string arguman_boyutlari(const Json& argumanlar);

// The result's "durum" ("ok", "hata", "onay_bekliyor"…), or "?" when it has none.
std::string durum(const Json& sonuc);

}  // namespace ostrevo::arac_gunlugu
