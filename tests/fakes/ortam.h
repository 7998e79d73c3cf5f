// A made-up process environment for code that reads it through OrtamOku.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/config/ayarlar.h"

namespace ostrevo::sahte {

inline OrtamOku ortam(std::map<std::string, std::string> degerler) {
  return [degerler = std::move(degerler)](const std::string& ad) -> std::optional<std::string> {
    auto it = degerler.find(ad);
    if (it == degerler.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace ostrevo::sahte
