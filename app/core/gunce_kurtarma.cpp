/*
 * Recovers journals left in a directory. Names are gathered first; each file is then locked, read
 * whole and decoded, its pieces rebuilt into a transcript, and kayitlari_yaz gets the record with
 * a callback that appends step marks to the same journal. The loop and that callback share one
 * descriptor, and with it the lock. ArkaPlanKurtarma drives the coroutine on a private one-thread
 * loop, which its destructor tells to stop before joining.
 */
#include "app/core/gunce_kurtarma.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "app/core/oturum_dokum.h"
#include "app/core/oturum_kayitlari.h"
#include "app/hafiza/gunce.h"
#include "app/hafiza/gunce_yazici.h"
#include "app/hafiza/hafiza.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/zaman.h"

namespace ostrevo {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

spdlog::logger& gunluk() { return log("core.oturum"); }

// A journal taken over by this process: open and locked while this lives.
struct AlinanGunce {
  fs::path yol;
  int fd = -1;
  // Closing the descriptor also gives up the lock. The object is shared by pointer, since a copy
  // would close the same descriptor a second time.
  ~AlinanGunce() {
    if (fd >= 0) ::close(fd);
  }
};

enum class Alma { alindi, canli, yok, okunamadi };

// Locks the journal unless a running conversation holds it, and checks that the name still leads
// to the file locked (a session that just ended removes its journal before it lets go of it).
Alma al(AlinanGunce& g, std::string& icerik) {
  // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and holding the
  // lock after this process lets go. O_NOFOLLOW makes a symbolic link fail to open, which ends as
  // okunamadi. O_APPEND puts later step marks at the end of the file.
  g.fd = ::open(g.yol.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (g.fd < 0) return errno == ENOENT ? Alma::yok : Alma::okunamadi;
  if (::flock(g.fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? Alma::canli : Alma::okunamadi;
  struct stat acik {}, adli {};
  if (::fstat(g.fd, &acik) != 0 || ::stat(g.yol.c_str(), &adli) != 0 || acik.st_ino != adli.st_ino ||
      acik.st_dev != adli.st_dev) {
    return Alma::yok;
  }
  if (!S_ISREG(acik.st_mode)) return Alma::okunamadi;
  icerik.clear();
  char tampon[65536];
  // pread takes an explicit offset, so an interrupted read is repeated from the same konum; a read
  // of 0 bytes is the end of the file.
  for (off_t konum = 0;;) {
    const ssize_t n = ::pread(g.fd, tampon, sizeof tampon, konum);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Alma::okunamadi;
    if (n == 0) break;
    icerik.append(tampon, static_cast<std::size_t>(n));
    konum += n;
  }
  return Alma::alindi;
}

void kenara_koy(const fs::path& yol) {
  fs::path hedef = fs::path(yol).concat(".bozuk");
  // For a journal x the names tried are x.bozuk, x.2.bozuk, x.3.bozuk and so on, up to
  // x.999.bozuk.
  for (int i = 2; fs::exists(hedef) && i < 1000; ++i) hedef = fs::path(yol).concat("." + std::to_string(i) + ".bozuk");
  std::error_code hk;
  fs::rename(yol, hedef, hk);
  gunluk().warn("Okunamayan konuşma günlüğü kenara kondu: {}{}", hedef.filename().string(),
                hk ? " (taşınamadı: " + hk.message() + ")" : "");
}

// Written to the disk before the next step starts, as a live session does.
asio::awaitable<void> dosyaya_isaretle(std::shared_ptr<AlinanGunce> g, std::string adim) {
  const std::string satir = json::sikisik(hafiza::gunce::adim(adim, zaman::simdi())) + "\n";
  if (::write(g->fd, satir.data(), satir.size()) != static_cast<ssize_t>(satir.size()) || !hafiza::diske_indir(g->fd)) {
    gunluk().warn("Konuşma günlüğüne adım yazılamadı: {}", std::strerror(errno));
  }
  co_return;
}

bool gunce_adi_mi(const std::string& ad) {
  const std::string_view uzanti = hafiza::GUNCE_UZANTISI;
  return ad.size() > uzanti.size() && ad.compare(ad.size() - uzanti.size(), uzanti.size(), uzanti) == 0;
}

}  // namespace

asio::awaitable<KurtarmaSonucu> yarim_kalanlari_kaydet(std::shared_ptr<hafiza::Hafiza> h, fs::path dizin) {
  KurtarmaSonucu sonuc;
  std::vector<fs::path> yollar;
  std::error_code hk;
  // A directory that cannot be opened sets hk and leaves the list empty; an error midway keeps the
  // names gathered so far. Collecting first means the renames and removals below do not disturb
  // the iteration.
  for (fs::directory_iterator it(dizin, hk), son; !hk && it != son; it.increment(hk)) {
    if (gunce_adi_mi(it->path().filename().string())) yollar.push_back(it->path());
  }
  std::sort(yollar.begin(), yollar.end());
  for (const auto& yol : yollar) {
    auto g = std::make_shared<AlinanGunce>();
    g->yol = yol;
    std::string icerik;
    const Alma alma = al(*g, icerik);
    if (alma == Alma::canli) ++sonuc.canli;
    if (alma == Alma::canli || alma == Alma::yok) continue;
    std::optional<hafiza::GunceIcerigi> okunan;
    // okunan stays empty both when the file could not be read and when its text does not decode,
    // so one branch sets either aside.
    if (alma == Alma::alindi) okunan = hafiza::gunce_coz(icerik);
    if (!okunan) {
      kenara_koy(yol);
      ++sonuc.kenara;
      continue;
    }
    // The transcript as the session held it: the same pieces, merged and capped the same way.
    Dokum dokum;
    for (auto& [kim, metin] : okunan->sozler) dokum.temiz_yaz(kim, std::move(metin));
    // With no recorded end, son_an stands in, so the record does not carry the time of the
    // recovery.
    const double bitti = okunan->bitti.value_or(okunan->son_an);
    OturumKaydi kayit{.oturum_id = okunan->oturum_id,
                      .kaynak = okunan->kaynak,
                      .dokum = dokum.satirlar(),
                      .basladi = okunan->basladi,
                      .bitti = [bitti] { return bitti; },
                      .gunceden = true,
                      .yarida_kesildi = !okunan->bitti};
    gunluk().info("Yarıda kalan konuşma kaydediliyor: {} ({}, {} satır{})", yol.filename().string(), okunan->kaynak,
                  kayit.dokum.size(), okunan->kesik_son ? ", son satırı kesik" : "");
    const AdimIsareti isaretle = [g](std::string adim) { return dosyaya_isaretle(g, std::move(adim)); };
    const bool tamam = co_await kayitlari_yaz(h, std::move(kayit), okunan->adimlar, isaretle);
    // The file keeps its name here, so the next scan finds it again, with the step marks this run
    // added.
    if (!tamam) {
      ++sonuc.kalan;
      gunluk().warn("Yarıda kalan konuşmanın kayıtları bitmedi; günlük sonraki açılışa kaldı: {}",
                    yol.filename().string());
      continue;
    }
    // Removed while still locked, as a live session removes its own.
    if (::unlink(yol.c_str()) != 0) {
      gunluk().warn("Konuşma günlüğü silinemedi: {}: {}", yol.filename().string(), std::strerror(errno));
    }
    ++sonuc.kaydedilen;
  }
  // canli is left out of the sum: a run that met only running conversations logs no summary.
  if (sonuc.kaydedilen + sonuc.kalan + sonuc.kenara > 0) {
    gunluk().info("Yarıda kalan konuşmalar: {} kaydedildi, {} sonraya kaldı, {} kenara kondu", sonuc.kaydedilen,
                  sonuc.kalan, sonuc.kenara);
  }
  co_return sonuc;
}

struct ArkaPlanKurtarma::Ic {
  asio::io_context io{1};
  std::thread iplik;
};

ArkaPlanKurtarma::ArkaPlanKurtarma(std::shared_ptr<hafiza::Hafiza> h, fs::path dizin) : ic_(std::make_unique<Ic>()) {
  // Spawned before the thread starts: run() returns as soon as the loop has no work, so the
  // coroutine must already be queued.
  asio::co_spawn(ic_->io, yarim_kalanlari_kaydet(std::move(h), std::move(dizin)),
                 [](std::exception_ptr e, KurtarmaSonucu) {
                   if (e && !birakildi_mi(e)) gunluk().error("Yarıda kalan konuşmalar kaydedilemedi: {}", hata_metni(e));
                 });
  ic_->iplik = std::thread([ic = ic_.get()] { ic->io.run(); });
}

ArkaPlanKurtarma::~ArkaPlanKurtarma() {
  // Slow work still waited for is dropped at once; the archive step is a file append.
  kapanisi_baslat(ic_->io.get_executor(), std::chrono::milliseconds(0));
  // Has to finish before ic_ is freed: the thread works through a bare pointer to it, and
  // destroying a joinable std::thread terminates the program.
  ic_->iplik.join();
}

}  // namespace ostrevo
