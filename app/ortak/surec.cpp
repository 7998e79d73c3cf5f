#include "app/ortak/surec.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace ostrevo {

namespace {

using Saat = std::chrono::steady_clock;

class Fd {
 public:
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { kapat(); }
  int al() const { return fd_; }
  bool acik() const { return fd_ >= 0; }
  void kapat() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void ata(int fd) {
    kapat();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Keeps pipe ends off 0, 1 and 2, so the child's dup2 onto its standard streams never meets a
// source that is already the target (or is overwritten by an earlier dup2).
int standart_disina(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int yeni = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return yeni;
}

// Both ends close-on-exec from the start: a process spawned by another thread at the same moment
// must not inherit them, or our child would never see end of input.
bool boru_ac(Fd& okuma, Fd& yazma) {
  int fds[2];
#if defined(__linux__)
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
#else
  if (::pipe(fds) != 0) return false;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
  okuma.ata(standart_disina(fds[0]));
  yazma.ata(standart_disina(fds[1]));
  return okuma.acik() && yazma.acik();
}

void bloklamasiz(const Fd& fd) {
  int bayraklar = ::fcntl(fd.al(), F_GETFL);
  ::fcntl(fd.al(), F_SETFL, bayraklar | O_NONBLOCK);
}

// Writing to a pipe whose reader has gone raises SIGPIPE in the writing thread. The signal is
// blocked for this thread only while the child runs, and one raised by our own write is taken
// off the queue before the mask is restored, so the process-wide disposition is never touched.
class SigpipeKalkani {
 public:
  explicit SigpipeKalkani(const Fd& yazma) {
#if defined(F_SETNOSIGPIPE)
    ::fcntl(yazma.al(), F_SETNOSIGPIPE, 1);
#else
    sigset_t kume;
    sigemptyset(&kume);
    sigaddset(&kume, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &kume, &eski_);
    sigset_t bekleyen;
    sigpending(&bekleyen);
    onceden_bekliyordu_ = sigismember(&bekleyen, SIGPIPE) == 1;
#endif
  }
  SigpipeKalkani(const SigpipeKalkani&) = delete;
  SigpipeKalkani& operator=(const SigpipeKalkani&) = delete;

  void epipe_goruldu() { epipe_ = true; }

  ~SigpipeKalkani() {
#if !defined(F_SETNOSIGPIPE)
    if (epipe_ && !onceden_bekliyordu_) {
      sigset_t kume;
      sigemptyset(&kume);
      sigaddset(&kume, SIGPIPE);
      timespec sifir{0, 0};
      while (sigtimedwait(&kume, nullptr, &sifir) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &eski_, nullptr);
#endif
  }

 private:
  bool epipe_ = false;
#if !defined(F_SETNOSIGPIPE)
  sigset_t eski_{};
  bool onceden_bekliyordu_ = false;
#endif
};

int cikis_kodu(int durum) {
  if (WIFEXITED(durum)) return WEXITSTATUS(durum);
  if (WIFSIGNALED(durum)) return -WTERMSIG(durum);
  return -1;
}

int bekle(pid_t pid) {
  int durum = 0;
  while (::waitpid(pid, &durum, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return cikis_kodu(durum);
}

int kalan_ms(Saat::time_point son) {
  auto kalan = std::chrono::ceil<std::chrono::milliseconds>(son - Saat::now()).count();
  return static_cast<int>(std::clamp<long long>(kalan, 0, INT_MAX));
}

SurecSonucu baslatilamadi(std::string neden) {
  SurecSonucu s;
  s.tur = SurecSonucu::Tur::baslatilamadi;
  s.hata = std::move(neden);
  return s;
}

struct Gizliler {
  std::mutex kilit;
  std::set<std::string, std::less<>> adlar;
  std::set<std::string, std::less<>> degerler;
};

Gizliler& gizliler() {
  static Gizliler g;
  return g;
}

// A short value could match by chance inside an unrelated variable, so only longer ones are
// looked for inside values; a short one still hides a variable that equals it.
constexpr std::size_t ICINDE_ARANAN_EN_KISA = 8;

bool gizli_mi(std::string_view giris, const Gizliler& g) {
  const auto esit = giris.find('=');
  const std::string_view ad = giris.substr(0, esit);
  if (g.adlar.count(ad) != 0) return true;
  if (esit == std::string_view::npos) return false;
  const std::string_view deger = giris.substr(esit + 1);
  for (const auto& gizli : g.degerler) {
    if (deger == gizli) return true;
    if (gizli.size() >= ICINDE_ARANAN_EN_KISA && deger.find(gizli) != std::string_view::npos) return true;
  }
  return false;
}

// Starts the child in a process group of its own with the three pipe ends as its standard
// streams. Returns 0 or the errno that kept it from starting.
int baslat(const std::vector<std::string>& argumanlar, const Fd& girdi, const Fd& cikti,
           const Fd& hata, pid_t& pid) {
  std::vector<char*> argv;
  argv.reserve(argumanlar.size() + 1);
  for (const auto& a : argumanlar) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t eylemler;
  posix_spawn_file_actions_init(&eylemler);
  posix_spawn_file_actions_adddup2(&eylemler, girdi.al(), 0);
  posix_spawn_file_actions_adddup2(&eylemler, cikti.al(), 1);
  posix_spawn_file_actions_adddup2(&eylemler, hata.al(), 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The child gets its three standard streams and nothing else, even a descriptor some library
  // opened without close-on-exec: a command left running in the background must not keep our
  // sockets (the phone port) or files open after we exit.
  posix_spawn_file_actions_addclosefrom_np(&eylemler, 3);
#endif

  posix_spawnattr_t oznitelik;
  posix_spawnattr_init(&oznitelik);
  short bayraklar = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
  bayraklar |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
  posix_spawnattr_setflags(&oznitelik, bayraklar);
  posix_spawnattr_setpgroup(&oznitelik, 0);
  // The child starts with nothing blocked (this thread blocks SIGPIPE) and with the default
  // action for the signals a server commonly ignores.
  sigset_t bos;
  sigemptyset(&bos);
  posix_spawnattr_setsigmask(&oznitelik, &bos);
  sigset_t varsayilan;
  sigemptyset(&varsayilan);
  sigaddset(&varsayilan, SIGPIPE);
  sigaddset(&varsayilan, SIGXFSZ);
  posix_spawnattr_setsigdefault(&oznitelik, &varsayilan);

  std::vector<std::string> ortam = cocuk_ortami();
  std::vector<char*> envp;
  envp.reserve(ortam.size() + 1);
  for (auto& giris : ortam) envp.push_back(giris.data());
  envp.push_back(nullptr);

  int sonuc = ::posix_spawnp(&pid, argv[0], &eylemler, &oznitelik, argv.data(), envp.data());

  posix_spawnattr_destroy(&oznitelik);
  posix_spawn_file_actions_destroy(&eylemler);
  return sonuc;
}

// Reads one chunk; closes the end at end of file or on a real error. Past azami bytes the rest
// is dropped (and kesildi set) but still read, so the child is never blocked on a full pipe.
void oku(Fd& fd, std::string& hedef, std::size_t azami, bool& kesildi) {
  char tampon[65536];
  ssize_t n = ::read(fd.al(), tampon, sizeof tampon);
  if (n > 0) {
    const std::size_t gelen = static_cast<std::size_t>(n);
    const std::size_t yer = azami > hedef.size() ? azami - hedef.size() : 0;
    hedef.append(tampon, std::min(gelen, yer));
    if (gelen > yer) kesildi = true;
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    fd.kapat();
  }
}

}  // namespace

SurecSonucu surec_calistir(const SurecIstek& istek) {
  if (istek.argumanlar.empty() || istek.argumanlar[0].empty()) {
    return baslatilamadi("çalıştırılacak program verilmedi");
  }
  for (const auto& a : istek.argumanlar) {
    if (a.find('\0') != std::string::npos) return baslatilamadi("bir argümanda NUL karakteri var");
  }
  const auto son = Saat::now() + istek.sure;

  Fd girdi_oku, girdi_yaz, cikti_oku, cikti_yaz, hata_oku, hata_yaz;
  bool acildi = boru_ac(girdi_oku, girdi_yaz);
  if (acildi && istek.ciktiyi_at) {
    cikti_yaz.ata(standart_disina(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    hata_yaz.ata(standart_disina(::fcntl(cikti_yaz.al(), F_DUPFD_CLOEXEC, 3)));
    acildi = cikti_yaz.acik() && hata_yaz.acik();
  } else if (acildi) {
    acildi = boru_ac(cikti_oku, cikti_yaz) && boru_ac(hata_oku, hata_yaz);
  }
  if (!acildi) return baslatilamadi("boru açılamadı: " + std::generic_category().message(errno));

  SigpipeKalkani kalkan(girdi_yaz);
  pid_t pid = -1;
  if (int hata = baslat(istek.argumanlar, girdi_oku, cikti_yaz, hata_yaz, pid); hata != 0) {
    return baslatilamadi(istek.argumanlar[0] + ": " + std::generic_category().message(hata));
  }
  girdi_oku.kapat();
  cikti_yaz.kapat();
  hata_yaz.kapat();

  SurecSonucu sonuc;
  const std::string bos;
  const std::string& girdi = istek.girdi ? *istek.girdi : bos;
  std::size_t yazilan = 0;
  if (girdi.empty()) girdi_yaz.kapat();
  for (Fd* fd : {&girdi_yaz, &cikti_oku, &hata_oku}) {
    if (fd->acik()) bloklamasiz(*fd);
  }

  // Feed standard input and drain both outputs together: a child that fills one pipe while we
  // wait on another would otherwise never finish.
  bool zaman_asti = false;
  while (girdi_yaz.acik() || cikti_oku.acik() || hata_oku.acik()) {
    pollfd izlenen[3];
    Fd* sahipler[3];
    nfds_t adet = 0;
    if (girdi_yaz.acik()) {
      izlenen[adet] = {girdi_yaz.al(), POLLOUT, 0};
      sahipler[adet++] = &girdi_yaz;
    }
    for (Fd* fd : {&cikti_oku, &hata_oku}) {
      if (!fd->acik()) continue;
      izlenen[adet] = {fd->al(), POLLIN, 0};
      sahipler[adet++] = fd;
    }
    int bekleme = kalan_ms(son);
    if (bekleme == 0) {
      zaman_asti = true;
      break;
    }
    int hazir = ::poll(izlenen, adet, bekleme);
    if (hazir < 0 && errno != EINTR) {
      zaman_asti = true;  // cannot watch the child any more: stop it as at the limit
      break;
    }
    if (hazir <= 0) continue;

    for (nfds_t i = 0; i < adet; ++i) {
      if (izlenen[i].revents == 0) continue;
      Fd& fd = *sahipler[i];
      if (&fd == &girdi_yaz) {
        std::size_t parca = std::min<std::size_t>(girdi.size() - yazilan, 65536);
        ssize_t n = ::write(fd.al(), girdi.data() + yazilan, parca);
        if (n > 0) {
          yazilan += static_cast<std::size_t>(n);
          if (yazilan == girdi.size()) fd.kapat();
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          // The child stopped reading its input; that is its business, not a failure.
          if (errno == EPIPE) kalkan.epipe_goruldu();
          fd.kapat();
        }
      } else {
        if (&fd == &cikti_oku) {
          oku(fd, sonuc.cikti, istek.azami_cikti, sonuc.cikti_kesildi);
        } else {
          oku(fd, sonuc.hata_ciktisi, istek.azami_cikti, sonuc.hata_ciktisi_kesildi);
        }
      }
    }
  }

  // Outputs are closed; the child normally exits at the same moment. Poll for it rather than
  // block, so a child that closed its outputs but runs on still meets the limit.
  if (!zaman_asti) {
    auto aralik = std::chrono::milliseconds(1);
    for (;;) {
      int durum = 0;
      pid_t w = ::waitpid(pid, &durum, WNOHANG);
      if (w == pid) {
        sonuc.cikis_kodu = cikis_kodu(durum);
        return sonuc;
      }
      if (w < 0 && errno != EINTR) return sonuc;  // already reaped elsewhere: code unknown
      int kalan = kalan_ms(son);
      if (kalan == 0) break;
      std::this_thread::sleep_for(std::min(aralik, std::chrono::milliseconds(kalan)));
      aralik = std::min(aralik * 2, std::chrono::milliseconds(50));
    }
  }

  // The child is not reaped yet, so its pid still names our group: the whole group goes,
  // grandchildren included. Pipe ends still held by an escaped process are simply closed.
  ::kill(-pid, SIGKILL);
  sonuc.tur = SurecSonucu::Tur::zaman_asimi;
  sonuc.cikis_kodu = bekle(pid);
  return sonuc;
}

void gizli_ekle(const std::string& ad, const std::string& deger) {
  auto& g = gizliler();
  std::lock_guard k(g.kilit);
  if (!ad.empty()) g.adlar.insert(ad);
  if (!deger.empty()) g.degerler.insert(deger);
}

std::vector<std::string> cocuk_ortami() {
  auto& g = gizliler();
  std::lock_guard k(g.kilit);
  std::vector<std::string> ortam;
  for (char** e = environ; e && *e; ++e) {
    if (!gizli_mi(*e, g)) ortam.emplace_back(*e);
  }
  return ortam;
}

SurecSonucu kabuk_calistir(const std::string& komut, std::chrono::milliseconds sure,
                           std::optional<std::string> girdi) {
  SurecIstek istek;
  istek.argumanlar = {"/bin/sh", "-c", komut};
  istek.girdi = std::move(girdi);
  istek.sure = sure;
  return surec_calistir(istek);
}

}  // namespace ostrevo
