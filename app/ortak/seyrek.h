// Rate limit for a log line that an outsider can trigger at will: one line per interval, with
// the count of the events held back since the previous line, instead of one line per event.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace ostrevo {

class Seyrek {
 public:
  using Saat = std::chrono::steady_clock;
  explicit Seyrek(Saat::duration aralik) : aralik_(aralik) {}

  // Counts one event. When a line may be written now: how many events were held back since the
  // previous line (0 for the first, or after a quiet interval); otherwise nullopt.
  std::optional<std::uint64_t> izin(Saat::time_point simdi = Saat::now()) {
    std::lock_guard k(kilit_);
    if (son_ && simdi - *son_ < aralik_) {
      ++atlanan_;
      return std::nullopt;
    }
    son_ = simdi;
    auto n = atlanan_;
    atlanan_ = 0;
    return n;
  }

  Saat::duration aralik() const { return aralik_; }

 private:
  const Saat::duration aralik_;
  std::mutex kilit_;
  std::optional<Saat::time_point> son_;
  std::uint64_t atlanan_ = 0;
};

}  // namespace ostrevo
