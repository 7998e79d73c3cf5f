// Interrupts of a run mode. The first SIGINT or SIGTERM starts an orderly shutdown: the loop's
// slow work gets the grace period (kapanisi_baslat) and `durdur` cancels the mode's tasks, so every
// session closes and writes its records. A second one stops the loop at once. A quit signal that
// was ignored when the program started (nohup, a background job) stays ignored, and every signal
// taken over gets back what it had before once the handling ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <signal.h>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace ostrevo {

// How long slow closing work (distillation, uploads to the memory server) may go on at shutdown.
inline constexpr std::chrono::milliseconds KAPANIS_PAYI{3000};

// The dispositions of some signals as they were before this program took them over, restored by
// the destructor. Destroy it after whatever installed handlers for them (an Asio signal set resets
// them to the default action when it goes).
class OncekiSinyaller {
 public:
  explicit OncekiSinyaller(std::vector<int> sinyaller);
  ~OncekiSinyaller();
  OncekiSinyaller(const OncekiSinyaller&) = delete;
  OncekiSinyaller& operator=(const OncekiSinyaller&) = delete;

  // Those not ignored at construction: the ones to take over.
  const std::vector<int>& alinacak() const { return alinacak_; }

 private:
  std::vector<std::pair<int, struct sigaction>> onceki_;
  std::vector<int> alinacak_;
};

class Kesmeler {
 public:
  // Listens from construction on; `durdur` runs on the loop's thread.
  Kesmeler(boost::asio::io_context& io, std::chrono::milliseconds pay, std::function<void()> durdur);
  // Restores what the signals had before.
  ~Kesmeler();
  Kesmeler(const Kesmeler&) = delete;
  Kesmeler& operator=(const Kesmeler&) = delete;

  // Stops listening on the loop, so that nothing keeps it running once the mode's tasks have
  // ended. From then until this object goes, a quit signal means the shutdown is stuck: the
  // process ends at once with status 1 and a log line.
  void birak();
  bool kesildi() const;  // the first interrupt came
  bool acele() const;    // the second came and stopped the loop

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

}  // namespace ostrevo
