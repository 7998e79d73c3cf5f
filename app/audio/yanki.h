// Echo cancellation and noise suppression for the Mac's microphone at 16 kHz mono: what the
// speaker played is taken out of what the microphone hears before it goes to the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ostrevo::ses {

class YankiGiderici {
 public:
  static constexpr int HZ = 16000;
  // The library works on 10 ms frames.
  static constexpr std::size_t CERCEVE = HZ / 100;
  // Played audio waiting for the microphone path at most; a longer backlog means the microphone
  // stopped reading, and the oldest goes.
  static constexpr std::size_t CALINAN_SINIRI = HZ;

  // gecikme_ms: how long a sample the speaker takes needs to show up in the microphone path, as
  // far as the device latencies tell; the library estimates the real figure itself and only
  // starts from this one.
  explicit YankiGiderici(int gecikme_ms = 0);
  ~YankiGiderici();
  YankiGiderici(const YankiGiderici&) = delete;
  YankiGiderici& operator=(const YankiGiderici&) = delete;

  // What the speaker actually played (mono s16le at hz), in any pieces; from the playback thread.
  // Only a short copy under a lock of its own: never waits for the microphone path's processing.
  void calinan(std::span<const std::uint8_t> pcm, int hz);

  // Runs microphone samples (16 kHz mono s16le) through, in place. The output lags the input by
  // exactly one frame, so any length works; an odd trailing byte is left alone. Each frame is
  // paired with the next frame of played audio (silence when nothing plays), so the two streams
  // stay in step the way the devices run.
  void isle(std::span<std::uint8_t> pcm);

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

}  // namespace ostrevo::ses
