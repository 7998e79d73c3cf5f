/*
 * Measures 16-bit samples by absolute value; an empty or one-byte chunk gives 0 or false.
 */
#include "app/audio/seviye.h"

#include <algorithm>

namespace ostrevo::ses {

namespace {

int mutlak_ornek(const std::uint8_t* p) {
  // Bytes 0x00 0x80 make 0x8000, read as -32768; int can hold its negation, 32768, where int16_t
  // could not.
  const int ornek = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
  return ornek < 0 ? -ornek : ornek;
}

}  // namespace

int tepe(std::span<const std::uint8_t> pcm) {
  int en = 0;
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) en = std::max(en, mutlak_ornek(&pcm[i]));
  return en;
}

bool sesli_mi(std::span<const std::uint8_t> pcm) {
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    if (mutlak_ornek(&pcm[i]) > SESLI_ESIK) return true;
  }
  return false;
}

}  // namespace ostrevo::ses
