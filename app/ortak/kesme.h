// Interrupts of a run mode. The first SIGINT or SIGTERM starts an orderly shutdown: the loop's
// slow work gets the grace period (kapanisi_baslat) and `durdur` cancels the mode's tasks, so every
// session closes and writes its records. A second one stops the loop at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace ostrevo {

// How long slow closing work (distillation, uploads to the memory server) may go on at shutdown.
inline constexpr std::chrono::milliseconds KAPANIS_PAYI{3000};

class Kesmeler {
 public:
  // Listens from construction on; `durdur` runs on the loop's thread.
  Kesmeler(boost::asio::io_context& io, std::chrono::milliseconds pay, std::function<void()> durdur);
  ~Kesmeler();
  Kesmeler(const Kesmeler&) = delete;
  Kesmeler& operator=(const Kesmeler&) = delete;

  // Stops listening, so that nothing keeps the loop running once the mode's tasks have ended.
  void birak();
  bool kesildi() const;  // the first interrupt came
  bool acele() const;    // the second came and stopped the loop

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

}  // namespace ostrevo
