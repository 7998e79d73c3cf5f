// How long the user waits for an answer: for each turn, the time from the user's last spoken
// microphone chunk to the model's first audio chunk, summed up at the end of a session so real
// conversations can be compared.
//
// A turn begins with model audio that follows a pause in the model's audio (MODEL_SUSKUNLUGU) and
// comes after the user spoke; audio streaming on within one answer, and speech the user makes
// over the answer, start no new turn by themselves.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostrevo {

class TurGecikmesi {
 public:
  using Saat = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds MODEL_SUSKUNLUGU{500};

  // A microphone chunk as it goes to the provider.
  void kullanici_sesi(std::span<const std::uint8_t> pcm, Saat::time_point an = Saat::now());
  // A chunk of the model's speech as it arrives.
  void model_sesi(Saat::time_point an = Saat::now());

  const std::vector<double>& gecikmeler_ms() const { return gecikmeler_; }
  // "p50 820 ms, p95 1400 ms, 12 tur", or "ölçülen tur yok".
  std::string ozet() const;

 private:
  std::optional<Saat::time_point> son_kullanici_;  // last spoken chunk since the model's last audio
  std::optional<Saat::time_point> son_model_;
  std::vector<double> gecikmeler_;
};

}  // namespace ostrevo
