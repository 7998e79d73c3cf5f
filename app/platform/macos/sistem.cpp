/*
 * Measures processor load, memory, battery and free disk space on macOS, each asked from the
 * system anew on every call. MacSistem keeps no state between calls, so the methods can be called
 * in any order. A measurement the system refuses comes back as nullopt rather than as an
 * exception.
 */
#include <mach/mach.h>
#include <sys/mount.h>
#include <sys/sysctl.h>

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/ps/IOPSKeys.h>
#include <IOKit/ps/IOPowerSources.h>

#include <algorithm>
#include <thread>

#include "app/platform/sistem.h"

namespace ostrevo::platform {

namespace {

// The tick counts are running totals, so one reading alone says nothing about the present load.
std::optional<host_cpu_load_info_data_t> islemci_sayaci() {
  host_cpu_load_info_data_t bilgi{};
  mach_msg_type_number_t adet = HOST_CPU_LOAD_INFO_COUNT;
  if (host_statistics(mach_host_self(), HOST_CPU_LOAD_INFO, reinterpret_cast<host_info_t>(&bilgi), &adet) !=
      KERN_SUCCESS) {
    return std::nullopt;
  }
  return bilgi;
}

class MacSistem : public SistemOlcer {
 public:
  // Takes two readings and blocks the caller for `aralik` between them. With 200 ticks passed and
  // 150 of them idle the result is 25.0.
  std::optional<double> cpu_yuzde(std::chrono::milliseconds aralik) override {
    auto once = islemci_sayaci();
    if (!once) return std::nullopt;
    std::this_thread::sleep_for(aralik);
    auto sonra = islemci_sayaci();
    if (!sonra) return std::nullopt;
    std::uint64_t toplam = 0;
    // The subtraction is done in the counters' own unsigned 32 bits, so a counter that wrapped
    // once in between still gives the right difference.
    for (int i = 0; i < CPU_STATE_MAX; ++i) toplam += sonra->cpu_ticks[i] - once->cpu_ticks[i];
    const std::uint64_t bosta = sonra->cpu_ticks[CPU_STATE_IDLE] - once->cpu_ticks[CPU_STATE_IDLE];
    // No tick passed, as with a very short interval; this also keeps the division from zero.
    if (toplam == 0) return 0.0;
    return 100.0 * static_cast<double>(toplam - bosta) / static_cast<double>(toplam);
  }

  std::optional<BellekDurumu> bellek() override {
    std::uint64_t toplam = 0;
    std::size_t boy = sizeof(toplam);
    if (sysctlbyname("hw.memsize", &toplam, &boy, nullptr, 0) != 0 || toplam == 0) return std::nullopt;
    vm_statistics64_data_t vm{};
    mach_msg_type_number_t adet = HOST_VM_INFO64_COUNT;
    if (host_statistics64(mach_host_self(), HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&vm), &adet) !=
        KERN_SUCCESS) {
      return std::nullopt;
    }
    vm_size_t sayfa = 0;
    host_page_size(mach_host_self(), &sayfa);
    // Free and inactive pages can be handed out without swapping.
    const std::uint64_t bos = (static_cast<std::uint64_t>(vm.free_count) + vm.inactive_count) * sayfa;
    // The page counts and the total come from separate calls; the limit keeps free memory from
    // exceeding the total.
    return BellekDurumu{toplam, std::min(bos, toplam)};
  }

  std::optional<PilDurumu> pil() override {
    // The two Copy calls hand over ownership, hence the releases at the end. The description `k`
    // and the values read from it are borrowed and must not be released.
    CFTypeRef bilgi = IOPSCopyPowerSourcesInfo();
    if (!bilgi) return std::nullopt;
    CFArrayRef liste = IOPSCopyPowerSourcesList(bilgi);
    std::optional<PilDurumu> sonuc;
    // Stops at the first internal battery with a usable reading; other power sources, such as a
    // UPS, are passed over.
    for (CFIndex i = 0; liste && i < CFArrayGetCount(liste) && !sonuc; ++i) {
      CFDictionaryRef k = IOPSGetPowerSourceDescription(bilgi, CFArrayGetValueAtIndex(liste, i));
      if (!k) continue;
      auto tur = static_cast<CFStringRef>(CFDictionaryGetValue(k, CFSTR(kIOPSTypeKey)));
      if (!tur || CFStringCompare(tur, CFSTR(kIOPSInternalBatteryType), 0) != kCFCompareEqualTo) continue;
      int simdiki = 0, en_cok = 0;
      auto s = static_cast<CFNumberRef>(CFDictionaryGetValue(k, CFSTR(kIOPSCurrentCapacityKey)));
      auto e = static_cast<CFNumberRef>(CFDictionaryGetValue(k, CFSTR(kIOPSMaxCapacityKey)));
      if (!s || !e || !CFNumberGetValue(s, kCFNumberIntType, &simdiki) || !CFNumberGetValue(e, kCFNumberIntType, &en_cok) ||
          en_cok <= 0) {
        continue;
      }
      // The charge is relative to the reported maximum: 45 of 60 gives 75.0. Whether it is plugged
      // in stays nullopt when the source does not state it.
      PilDurumu p{100.0 * simdiki / en_cok, std::nullopt};
      if (auto durum = static_cast<CFStringRef>(CFDictionaryGetValue(k, CFSTR(kIOPSPowerSourceStateKey)))) {
        p.fise_takili = CFStringCompare(durum, CFSTR(kIOPSACPowerValue), 0) == kCFCompareEqualTo;
      }
      sonuc = p;
    }
    if (liste) CFRelease(liste);
    CFRelease(bilgi);
    return sonuc;
  }

  std::optional<std::uint64_t> disk_bos() override {
    struct statfs s {};
    if (::statfs("/", &s) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, without those reserved for root.
    return static_cast<std::uint64_t>(s.f_bavail) * s.f_bsize;
  }
};

}  // namespace

std::shared_ptr<SistemOlcer> sistem_olcer_sec(const OrtamOku&) { return std::make_shared<MacSistem>(); }

}  // namespace ostrevo::platform
