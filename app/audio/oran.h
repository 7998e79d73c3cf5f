// Sample-rate conversion of mono 16-bit PCM chunks by linear interpolation (speech quality: no
// anti-aliasing filter, no state between chunks).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ostrevo::oran {

// Converts one chunk from kaynak_hz to hedef_hz (both positive). Equal rates or empty input give
// the same bytes back; a trailing odd byte is otherwise dropped. Never throws for any bytes.
std::vector<std::uint8_t> cevir(std::span<const std::uint8_t> pcm, int kaynak_hz, int hedef_hz);

}  // namespace ostrevo::oran
