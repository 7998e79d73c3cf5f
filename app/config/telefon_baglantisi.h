// The address a phone opens once to pair with this computer; --token prints it, the tray shows it.
#pragma once

#include <string>
#include <string_view>

#include "app/config/ayarlar.h"

namespace ostrevo {

// The phone page's address on this computer with the token, as the settings say today.
std::string telefon_baglantisi(const Ayarlar& ayarlar, std::string_view token);

}  // namespace ostrevo
