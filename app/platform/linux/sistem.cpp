/*
 * Measures processor, memory, battery and disk from the kernel's text files and statvfs. Each call
 * reads afresh and keeps nothing between calls, so processor load needs two readings with a sleep
 * in between. A value that cannot be read comes back as nullopt, not as zero. The folders are
 * constructor arguments, and the real system paths are filled in only at the end.
 */
#include <sys/statvfs.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/sistem.h"

namespace ostrevo::platform {

namespace {

namespace fs = std::filesystem;

struct IslemciSayaci {
  std::uint64_t toplam = 0;
  std::uint64_t bosta = 0;  // idle and waiting for I/O
};

std::optional<std::string> ilk_satir(const fs::path& yol) {
  std::ifstream f(yol);
  std::string satir;
  // An empty or unreadable file gives nullopt, but a blank first line gives an empty string.
  if (!f || !std::getline(f, satir)) return std::nullopt;
  while (!satir.empty() && (satir.back() == ' ' || satir.back() == '\r')) satir.pop_back();
  return satir;
}

std::optional<IslemciSayaci> islemci_sayaci(const fs::path& stat) {
  auto satir = ilk_satir(stat);
  if (!satir) return std::nullopt;
  std::istringstream s(*satir);
  std::string ad;
  s >> ad;
  if (ad != "cpu") return std::nullopt;
  std::vector<std::uint64_t> alanlar;
  std::uint64_t x = 0;
  while (s >> x) alanlar.push_back(x);
  // The idle time is the fourth number, so a shorter line cannot be used; the I/O wait after it is
  // optional.
  if (alanlar.size() < 4) return std::nullopt;
  IslemciSayaci c;
  // guest and guest_nice (fields 9 and 10) are already counted in user and nice.
  for (std::size_t i = 0; i < alanlar.size() && i < 8; ++i) c.toplam += alanlar[i];
  c.bosta = alanlar[3] + (alanlar.size() > 4 ? alanlar[4] : 0);
  return c;
}

class LinuxSistem : public SistemOlcer {
 public:
  LinuxSistem(fs::path proc, fs::path guc, fs::path disk)
      : proc_(std::move(proc)), guc_(std::move(guc)), disk_(std::move(disk)) {}

  // Blocks the calling thread for the whole interval. The load is the share of ticks that were not
  // idle: if the total goes from 1000 to 1200 and idle from 800 to 850, 150 of 200 ticks were
  // busy, which gives 75.
  std::optional<double> cpu_yuzde(std::chrono::milliseconds aralik) override {
    auto once = islemci_sayaci(proc_ / "stat");
    if (!once) return std::nullopt;
    std::this_thread::sleep_for(aralik);
    auto sonra = islemci_sayaci(proc_ / "stat");
    // The counters are unsigned, so one that went backwards would turn into a huge difference; the
    // measurement is dropped instead.
    if (!sonra || sonra->toplam < once->toplam || sonra->bosta < once->bosta) return std::nullopt;
    const std::uint64_t toplam = sonra->toplam - once->toplam;
    // No tick passed between the readings, as with a very short interval; this also avoids
    // dividing by zero.
    if (toplam == 0) return 0.0;
    // Idle can grow by more than the total if another field shrank meanwhile; the cap keeps the
    // subtraction below from wrapping.
    const std::uint64_t bosta = std::min(sonra->bosta - once->bosta, toplam);
    return 100.0 * static_cast<double>(toplam - bosta) / static_cast<double>(toplam);
  }

  std::optional<BellekDurumu> bellek() override {
    std::ifstream f(proc_ / "meminfo");
    std::string ad, birim;
    std::uint64_t deger = 0;
    std::optional<std::uint64_t> toplam, bos;
    std::string satir;
    while (std::getline(f, satir)) {
      std::istringstream s(satir);
      if (!(s >> ad >> deger)) continue;
      // The kernel gives these in units of 1024 bytes, so a value of 2048 becomes 2097152 bytes.
      if (ad == "MemTotal:") toplam = deger * 1024;
      if (ad == "MemAvailable:") bos = deger * 1024;
    }
    if (!toplam || !bos || *toplam == 0) return std::nullopt;
    return BellekDurumu{*toplam, *bos};
  }

  std::optional<PilDurumu> pil() override {
    std::error_code hata;
    std::optional<double> yuzde;
    bool sebeke_var = false, sebeke_takili = false;
    // With the error code, a missing folder gives an empty loop instead of an exception, and the
    // result is then no battery.
    for (const auto& g : fs::directory_iterator(guc_, hata)) {
      const auto tur = ilk_satir(g.path() / "type");
      if (!tur) continue;
      // A wireless mouse's or a headset's battery is not the machine's.
      if (ilk_satir(g.path() / "scope") == "Device") continue;
      if (*tur == "Battery") {
        // The first battery with a readable charge counts; later ones are neither added nor
        // averaged.
        if (yuzde) continue;
        if (auto kapasite = ilk_satir(g.path() / "capacity")) {
          try {
            // Text that is not a number leaves the charge unset, so a later battery can still
            // supply it.
            yuzde = std::stod(*kapasite);
          } catch (const std::exception&) {
          }
        }
      } else if (*tur == "Mains" || *tur == "USB") {
        if (auto cevrimici = ilk_satir(g.path() / "online")) {
          sebeke_var = true;
          // One connected supply is enough, whatever order the entries come in.
          sebeke_takili = sebeke_takili || *cevrimici == "1";
        }
      }
    }
    if (!yuzde) return std::nullopt;
    PilDurumu p{*yuzde, std::nullopt};
    // Without a readable supply entry the plug state stays unknown rather than being reported as
    // unplugged.
    if (sebeke_var) p.fise_takili = sebeke_takili;
    return p;
  }

  std::optional<std::uint64_t> disk_bos() override {
    struct statvfs s {};
    if (::statvfs(disk_.c_str(), &s) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, in f_frsize units; the cast comes first
    // so that the product is computed in 64 bits.
    return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
  }

 private:
  fs::path proc_, guc_, disk_;
};

}  // namespace

std::shared_ptr<SistemOlcer> linux_sistem_olcer(fs::path proc, fs::path guc_kaynaklari, fs::path disk) {
  return std::make_shared<LinuxSistem>(std::move(proc), std::move(guc_kaynaklari), std::move(disk));
}

std::shared_ptr<SistemOlcer> sistem_olcer_sec(const OrtamOku&) {
  return linux_sistem_olcer("/proc", "/sys/class/power_supply", "/");
}

}  // namespace ostrevo::platform
