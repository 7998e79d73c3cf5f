#include "app/core/tur_gecikmesi.h"

#include <fmt/format.h>

#include "app/audio/seviye.h"
#include "app/ortak/istatistik.h"

namespace ostrevo {

void TurGecikmesi::kullanici_sesi(std::span<const std::uint8_t> pcm, Saat::time_point an) {
  if (ses::sesli_mi(pcm)) son_kullanici_ = an;
}

void TurGecikmesi::model_sesi(Saat::time_point an) {
  const bool yeni_tur = !son_model_ || an - *son_model_ >= MODEL_SUSKUNLUGU;
  // Only the user's speech after the model's previous audio can be what this audio answers.
  if (yeni_tur && son_kullanici_ && (!son_model_ || *son_kullanici_ > *son_model_)) {
    gecikmeler_.push_back(std::chrono::duration<double, std::milli>(an - *son_kullanici_).count());
  }
  son_model_ = an;
}

std::string TurGecikmesi::ozet() const {
  if (gecikmeler_.empty()) return "ölçülen tur yok";
  return fmt::format("{}, {} tur", istatistik::p50_p95(gecikmeler_, 0), gecikmeler_.size());
}

}  // namespace ostrevo
