#include "app/ortak/omur_kapisi.h"

#include <algorithm>

namespace ostrevo {

OmurKapisi::Giris OmurKapisi::gir() {
  std::lock_guard k(kilit_);
  if (kapali_) return Giris(nullptr);
  icerdekiler_.push_back(std::this_thread::get_id());
  return Giris(this);
}

OmurKapisi::Giris::~Giris() {
  if (!k_) return;
  std::lock_guard k(k_->kilit_);
  auto& v = k_->icerdekiler_;
  v.erase(std::find(v.begin(), v.end(), std::this_thread::get_id()));
  // Under the lock: the gate may be destroyed as soon as a closer sees it empty.
  k_->bos_.notify_all();
}

void OmurKapisi::kapat() {
  std::unique_lock k(kilit_);
  kapali_ = true;
  const auto ben = std::this_thread::get_id();
  bos_.wait(k, [&] { return std::all_of(icerdekiler_.begin(), icerdekiler_.end(), [&](auto id) { return id == ben; }); });
}

}  // namespace ostrevo
