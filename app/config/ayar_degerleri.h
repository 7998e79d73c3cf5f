// The settings record as the settings file would hold it: for the documents' defaults and tests.
#pragma once

#include "app/config/ayarlar.h"

namespace ostrevo {

// Every setting by its key. Holds the secrets: never log it.
Json ayar_degerleri(const Ayarlar& ayarlar);

}  // namespace ostrevo
