// Slows token guessing for the whole server. Behind a tunnel every phone arrives from the loopback
// address, so no address is ever locked out: failed checks share one budget, about `saniyede` a
// second after a first burst. A check over the budget waits for its turn, at most `azami_bekleme`;
// past that it is refused at once without comparing anything. A check that passes gives its turn
// back, so a phone with the right token costs the budget nothing.
#pragma once

#include <chrono>
#include <optional>

namespace ostrevo::web {

struct TokenSiniriAyari {
  double saniyede = 20;
  std::chrono::milliseconds patlama{1000};       // this much of the budget may be used at once
  std::chrono::milliseconds azami_bekleme{1000};  // the longest a check waits for its turn
};

class TokenSiniri {
 public:
  using Saat = std::chrono::steady_clock;
  explicit TokenSiniri(TokenSiniriAyari ayar = {});

  // When the check may run (now or later), or nothing: answer 429 without comparing.
  std::optional<Saat::time_point> sira_al(Saat::time_point simdi);
  // The check that took the last turn passed: its turn is given back.
  void basarili();

 private:
  TokenSiniriAyari ayar_;
  Saat::duration aralik_;
  Saat::time_point tat_{};  // when the budget is whole again, one interval per check taken
};

}  // namespace ostrevo::web
