// The machine's own statistics: processor use, memory, battery and mains, free disk space.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/config/ayarlar.h"

namespace ostrevo::platform {

struct BellekDurumu {
  std::uint64_t toplam = 0;  // bytes of physical memory
  std::uint64_t bos = 0;     // bytes available for new use without swapping
};

struct PilDurumu {
  double yuzde = 0;
  std::optional<bool> fise_takili;  // nullopt: the system cannot tell
};

class SistemOlcer {
 public:
  virtual ~SistemOlcer() = default;
  // Blocking; each answers nullopt when it cannot be read.
  // System-wide processor use in percent over the given interval (sleeps that long).
  virtual std::optional<double> cpu_yuzde(std::chrono::milliseconds aralik) = 0;
  virtual std::optional<BellekDurumu> bellek() = 0;
  // nullopt also on a machine without a battery.
  virtual std::optional<PilDurumu> pil() = 0;
  // Free bytes of the file system mounted at "/".
  virtual std::optional<std::uint64_t> disk_bos() = 0;
};

// This system's implementation (implemented per system).
std::shared_ptr<SistemOlcer> sistem_olcer_sec(const OrtamOku& ortam);

#if defined(__linux__)
// The Linux reader over other roots, for tests: /proc, /sys/class/power_supply and the mount point.
std::shared_ptr<SistemOlcer> linux_sistem_olcer(std::filesystem::path proc, std::filesystem::path guc_kaynaklari,
                                                std::filesystem::path disk);
#endif

inline const std::shared_ptr<SistemOlcer>& sistem_olcer() {
  static const std::shared_ptr<SistemOlcer> secilen = sistem_olcer_sec(sistem_ortami());
  return secilen;
}

}  // namespace ostrevo::platform
