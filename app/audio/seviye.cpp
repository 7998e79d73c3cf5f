#include "app/audio/seviye.h"

namespace ostrevo::ses {

int tepe(std::span<const std::uint8_t> pcm) {
  int en = 0;
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const int ornek = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[i] | (pcm[i + 1] << 8)));
    const int mutlak = ornek < 0 ? -ornek : ornek;
    if (mutlak > en) en = mutlak;
  }
  return en;
}

}  // namespace ostrevo::ses
