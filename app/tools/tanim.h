// Small helpers for registering synchronous tools that drive one desktop facility.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/core/arac.h"

namespace ostrevo {

inline AracTanimi tanim(std::string ad, std::string aciklama, Json parametreler, SenkronArac fonk,
                        std::string_view yetki, bool mac_gerekir, Ozetleyici ozetleyici = {}) {
  return AracTanimi{.ad = std::move(ad),
                    .aciklama = std::move(aciklama),
                    .parametreler = std::move(parametreler),
                    .fonk = std::move(fonk),
                    .yetki = std::string(yetki),
                    .ozetleyici = std::move(ozetleyici),
                    .mac_gerekir = mac_gerekir};
}

// Binds a tool body to the object it works on, which the definition keeps alive.
template <typename T, typename F>
SenkronArac bagla(std::shared_ptr<T> nesne, F fonk) {
  return [nesne = std::move(nesne), fonk](const AracIstegi& istek) { return fonk(*nesne, istek); };
}

}  // namespace ostrevo
