// Loudness tests on s16le PCM.
#pragma once

#include <cstdint>
#include <span>

namespace ostrevo::ses {

// The largest absolute sample; -32768 counts as 32768. An odd trailing byte is ignored.
int tepe(std::span<const std::uint8_t> pcm);

// Anything above this peak counts as someone speaking, not room noise.
inline constexpr int SESLI_ESIK = 250;

// Stops at the first loud sample: it runs on every microphone chunk.
bool sesli_mi(std::span<const std::uint8_t> pcm);

}  // namespace ostrevo::ses
