// Small text and JSON helpers the memory module shares: peers and hand-edited files send values of
// any type, and each is read here the one lenient way.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/ortak/json.h"

namespace ostrevo::hafiza {

// Process-wide lock around every write of the fact file and every append to the day archive.
std::mutex& hafiza_kilidi();

// A value as text: a string as it is, null as empty, anything else in its compact JSON form.
std::string metin_bicimi(const Json& deger);

// Truthiness of a peer's value: null, false, 0, "" and empty containers are false.
bool dogru_mu(const Json& deger);

// Runs of white space collapsed to one space, leading and trailing white space dropped.
std::string bosluklari_daralt(std::string_view metin);

// The lines that are not blank after trimming, unchanged.
std::vector<std::string> dolu_satirlar(const std::vector<std::string>& satirlar);

std::string birlestir(const std::vector<std::string>& parcalar, std::string_view ayrac);

}  // namespace ostrevo::hafiza
