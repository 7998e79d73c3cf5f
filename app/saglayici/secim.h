// Choosing the provider named in the settings, and which providers have a key at all.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/ayarlar.h"
#include "app/saglayici/temel.h"

namespace ostrevo::saglayici {

// Known provider names, in this order.
inline const std::vector<std::string> SAGLAYICILAR = {"gemini", "openai"};

// A new, unconnected provider: ad if not empty, else the setting saglayici, else "gemini"
// (trimmed, lower-cased). Throws SaglayiciHatasi for a missing key or an unknown name.
std::unique_ptr<Saglayici> olustur(const Ayarlar& ayarlar, std::string_view ad = "");
std::unique_ptr<Saglayici> olustur(std::string_view ad = "");  // with settings()

// Names of the providers whose key is set, "gemini" before "openai".
std::vector<std::string> kullanilabilir(const Ayarlar& ayarlar);
std::vector<std::string> kullanilabilir();  // with settings()

}  // namespace ostrevo::saglayici
