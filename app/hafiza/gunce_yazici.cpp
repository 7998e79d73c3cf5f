#include "app/hafiza/gunce_yazici.h"

#include "app/hafiza/gunce.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/ortak/gunluk.h"
#include "app/ortak/test_duragi.h"

namespace ostrevo::hafiza {

namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;

namespace {

// A session id becomes a file name: only what a UUID is made of.
bool dosya_adina_uygun(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool uygun = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!uygun) return false;
  }
  return true;
}

bool hepsini_yaz(int fd, std::string_view veri) {
  while (!veri.empty()) {
    const ssize_t n = ::write(fd, veri.data(), veri.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    veri.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool diske_indir(int fd) {
#if defined(__APPLE__)
  return ::fsync(fd) == 0;
#else
  return ::fdatasync(fd) == 0;
#endif
}

struct GunceYazici::Ic {
  fs::path yol;
  int fd = -1;
  long satir_no = 1;  // the header is the first

  std::mutex m;
  std::condition_variable uyandir;  // the writer
  std::condition_variable bitti_cv;  // those waiting in bosalt
  std::vector<std::string> sira;
  bool esitle_iste = false;
  bool dur = false;
  bool bitti = false;
  std::uint64_t istek_no = 0;
  std::uint64_t tamam_no = 0;
  bool hata_yazildi = false;  // writer thread only
  std::thread iplik;

  void hata(const char* ne) {
    if (hata_yazildi) return;
    hata_yazildi = true;
    log("hafiza").warn("Konuşma günlüğü {}: {}", ne, std::strerror(errno));
  }

  void yaz(const std::vector<std::string>& satirlar) {
    if (test_duragi_kurulu()) {
      // One line at a time, so a test can stop the program after any given line.
      for (const auto& s : satirlar) {
        if (!hepsini_yaz(fd, s)) hata("yazılamadı");
        test_duragi("gunce_satiri", ++satir_no);
      }
      return;
    }
    std::string hepsi;
    for (const auto& s : satirlar) hepsi += s;
    if (!hepsini_yaz(fd, hepsi)) hata("yazılamadı");
  }

  void calis() {
    bool kirli = false;
    Saat::time_point kirli_an{};
    std::unique_lock k(m);
    for (;;) {
      const auto is_var = [this] { return dur || esitle_iste || !sira.empty(); };
      if (kirli) {
        uyandir.wait_until(k, kirli_an + ESITLEME_ARALIGI, is_var);
      } else {
        uyandir.wait(k, is_var);
      }
      std::vector<std::string> parca;
      parca.swap(sira);
      const bool istendi = std::exchange(esitle_iste, false);
      const bool durmali = dur;
      const std::uint64_t no = istek_no;
      k.unlock();
      if (!parca.empty()) {
        yaz(parca);
        if (!kirli) kirli_an = Saat::now();
        kirli = true;
      }
      if (kirli && (istendi || durmali || Saat::now() >= kirli_an + ESITLEME_ARALIGI)) {
        if (!diske_indir(fd)) hata("diske yazılamadı");
        kirli = false;
      }
      k.lock();
      tamam_no = no;
      bitti_cv.notify_all();
      if (durmali && sira.empty()) break;
    }
    bitti = true;
    bitti_cv.notify_all();
  }

  void durdur() {
    {
      std::lock_guard k(m);
      dur = true;
    }
    uyandir.notify_one();
    if (iplik.joinable()) iplik.join();
  }
};

GunceYazici::GunceYazici(std::unique_ptr<Ic> ic) : yol_(ic->yol), ic_(std::move(ic)) {
  ic_->iplik = std::thread([ic = ic_.get()] { ic->calis(); });
}

std::shared_ptr<GunceYazici> GunceYazici::ac(const fs::path& dizin, const Json& baslik) {
  const std::string id = json::metin_al(baslik, "oturum_id", "");
  if (!dosya_adina_uygun(id)) throw std::runtime_error("oturum kimliği dosya adı olamaz");
  std::error_code hk;
  fs::create_directories(dizin, hk);
  if (hk) throw std::runtime_error("klasör oluşturulamadı: " + hk.message());
  // Only the user may read what was said, whatever the umask made of the folder.
  ::chmod(dizin.c_str(), 0700);
  auto ic = std::make_unique<Ic>();
  ic->yol = dizin / (id + std::string(GUNCE_UZANTISI));
  // Made under another name and renamed once it is locked and holds its header: a start-up that
  // looks at the folder meanwhile never sees a journal without either. A start-up leaves files of
  // the other name alone (one may be on its way), and they hold nothing said.
  const fs::path gecici = fs::path(ic->yol).concat(".yeni");
  ic->fd = ::open(gecici.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
  if (ic->fd < 0) throw std::runtime_error(std::string("dosya oluşturulamadı: ") + std::strerror(errno));
  const std::string ilk = json::sikisik(baslik) + "\n";
  const bool tamam = ::fchmod(ic->fd, 0600) == 0 && ::flock(ic->fd, LOCK_EX | LOCK_NB) == 0 &&
                     hepsini_yaz(ic->fd, ilk) && diske_indir(ic->fd) &&
                     ::rename(gecici.c_str(), ic->yol.c_str()) == 0;
  if (!tamam) {
    const std::string neden = std::strerror(errno);
    ::unlink(gecici.c_str());
    ::close(ic->fd);
    throw std::runtime_error("dosya hazırlanamadı: " + neden);
  }
  // The new name must survive a power cut too: a journal that stayed under the temporary name would
  // never be found. So only a header can ever be lost that way.
  if (const int d = ::open(dizin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  test_duragi("gunce_satiri", 1);
  return std::make_shared<GunceYazici>(std::move(ic));
}

GunceYazici::~GunceYazici() {
  ic_->durdur();
  if (ic_->fd >= 0) ::close(ic_->fd);
}

void GunceYazici::ekle(const Json& satir) {
  std::string s = json::sikisik(satir) + "\n";
  {
    std::lock_guard k(ic_->m);
    if (ic_->dur) return;
    ic_->sira.push_back(std::move(s));
  }
  ic_->uyandir.notify_one();
}

void GunceYazici::esitle() {
  {
    std::lock_guard k(ic_->m);
    ic_->esitle_iste = true;
  }
  ic_->uyandir.notify_one();
}

void GunceYazici::bosalt() {
  std::unique_lock k(ic_->m);
  const std::uint64_t no = ++ic_->istek_no;
  ic_->esitle_iste = true;
  ic_->uyandir.notify_one();
  ic_->bitti_cv.wait(k, [&] { return ic_->tamam_no >= no || ic_->bitti; });
}

void GunceYazici::kapat_ve_sil() {
  ic_->durdur();
  if (ic_->fd < 0) return;
  // Removed before the lock goes with the descriptor: no other process can lock it in between and
  // take it for a conversation that was cut short.
  ::unlink(yol_.c_str());
  ::close(ic_->fd);
  ic_->fd = -1;
}

}  // namespace ostrevo::hafiza
