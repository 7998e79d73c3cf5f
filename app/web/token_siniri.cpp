#include "app/web/token_siniri.h"

#include <algorithm>

namespace ostrevo::web {

TokenSiniri::TokenSiniri(TokenSiniriAyari ayar)
    : ayar_(ayar),
      aralik_(std::chrono::duration_cast<Saat::duration>(std::chrono::duration<double>(1.0 / std::max(ayar.saniyede, 0.001)))) {}

std::optional<TokenSiniri::Saat::time_point> TokenSiniri::sira_al(Saat::time_point simdi) {
  const auto bas = std::max(tat_, simdi);
  // The budget holds patlama × saniyede checks: the first that many go at once.
  const auto ne_zaman = std::max(simdi, bas + aralik_ - std::chrono::duration_cast<Saat::duration>(ayar_.patlama));
  if (ne_zaman - simdi > ayar_.azami_bekleme) return std::nullopt;
  tat_ = bas + aralik_;
  return ne_zaman;
}

void TokenSiniri::basarili() { tat_ -= aralik_; }

}  // namespace ostrevo::web
