// Jobs for worker-pool tests that block until the test lets them go, like calls to a service that
// hangs. They are let go at the latest when the Bekletici is destroyed, so a failing test leaves
// no pool thread stuck.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace ostrevo::test {

// Polls until the condition holds; false when the time ran out first.
inline bool bekle(const std::function<bool()>& kosul, std::chrono::milliseconds sure = std::chrono::seconds(5)) {
  const auto son = std::chrono::steady_clock::now() + sure;
  while (!kosul()) {
    if (std::chrono::steady_clock::now() > son) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class Bekletici {
 public:
  ~Bekletici() { ac(); }

  void ac() {
    if (!acik_.exchange(true)) ac_.set_value();
  }

  // A job that waits for the gate and then returns v.
  auto is(int v) {
    // Released with the job's last copy, which the pool drops only after the job and its
    // hand-back to the waiting loop have run.
    std::shared_ptr<void> iz(nullptr, [b = biten_](void*) { ++*b; });
    return [f = gelecek_, v, iz] {
      f.wait();
      return v;
    };
  }

  // Whether n jobs made by is() have been run and dropped by the pool within the time.
  bool bitti(int n, std::chrono::milliseconds sure = std::chrono::seconds(5)) const {
    auto son = std::chrono::steady_clock::now() + sure;
    while (biten_->load() < n) {
      if (std::chrono::steady_clock::now() > son) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  std::promise<void> ac_;
  std::shared_future<void> gelecek_ = ac_.get_future().share();
  std::atomic<bool> acik_{false};
  std::shared_ptr<std::atomic<int>> biten_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace ostrevo::test
