/*
 * Reads, replaces and appends to files through POSIX descriptors and passes failures back as a
 * Sonuc holding the system's message. Replacement goes through a temporary file beside the target
 * and a rename, so a reader sees either the old content or the new. The writer that picks an
 * unused name first claims it, then hands the content to that same atomic path. The kisisel_
 * functions narrow the parent folder to its owner before they delegate or append with mode 0600.
 */
#include "app/ortak/dosya.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/ortak/kodlama.h"

namespace ostrevo {
namespace fs = std::filesystem;

namespace {

// Reads errno, so it must run before any other call that could overwrite it.
std::string sistem_hatasi() { return std::strerror(errno); }

// A write may accept only part of the data, so the loop advances by what was taken and retries
// when a signal interrupts. On false, errno still holds the cause and part of the content may
// already be written.
bool hepsini_yaz(int fd, std::string_view icerik) {
  const char* p = icerik.data();
  std::size_t kalan = icerik.size();
  while (kalan > 0) {
    ssize_t n = ::write(fd, p, kalan);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    kalan -= static_cast<std::size_t>(n);
  }
  return true;
}

// Creates the parents of yol, not yol itself; folders that already exist are no error.
Sonuc<void> klasor_olustur(const fs::path& yol) {
  std::error_code hk;
  if (yol.has_parent_path()) fs::create_directories(yol.parent_path(), hk);
  if (hk) return Sonuc<void>::hata(hk.message());
  return {};
}

}  // namespace

Sonuc<std::string> dosya_oku(const fs::path& yol) {
  int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Sonuc<std::string>::hata(sistem_hatasi());
  std::string icerik;
  char tampon[65536];
  for (;;) {
    ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which may change errno.
      auto neden = sistem_hatasi();
      ::close(fd);
      return Sonuc<std::string>::hata(neden);
    }
    if (n == 0) break;
    icerik.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return icerik;
}

Sonuc<void> dosya_yaz_atomik(const fs::path& yol, std::string_view icerik, mode_t kip) {
  if (auto k = klasor_olustur(yol); !k) return k;
  fs::path gecici = yol;
  // Staying in the target's folder keeps the rename within one directory; the random suffix keeps
  // concurrent writers apart.
  gecici += ".gecici-" + kodlama::onaltilik(kodlama::rastgele_bayt(6));
  int fd = ::open(gecici.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kip);
  if (fd < 0) return Sonuc<void>::hata(sistem_hatasi());
  // fchmod restores the bits the umask removed at open, and fsync comes before the rename so the
  // final name doesn't reach the disk ahead of its content.
  bool tamam = hepsini_yaz(fd, icerik) && ::fchmod(fd, kip) == 0 && ::fsync(fd) == 0;
  auto neden = tamam ? std::string() : sistem_hatasi();
  // A close error counts only when nothing failed earlier, so the first cause is the one reported.
  if (::close(fd) != 0 && tamam) {
    tamam = false;
    neden = sistem_hatasi();
  }
  if (tamam && ::rename(gecici.c_str(), yol.c_str()) != 0) {
    tamam = false;
    neden = sistem_hatasi();
  }
  if (!tamam) {
    ::unlink(gecici.c_str());
    return Sonuc<void>::hata(neden);
  }
  // The rename itself must reach the disk too.
  fs::path klasor = yol.has_parent_path() ? yol.parent_path() : fs::path(".");
  // Failure here is not reported, since the new file is already in place.
  int kfd = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (kfd >= 0) {
    ::fsync(kfd);
    ::close(kfd);
  }
  return {};
}

Sonuc<fs::path> yeni_dosya_yaz(const fs::path& yol, std::string_view icerik, mode_t kip) {
  if (auto k = klasor_olustur(yol); !k) return Sonuc<fs::path>::hata(k.error());
  constexpr int EN_COK = 1000;
  for (int n = 1; n <= EN_COK; ++n) {
    fs::path aday = yol;
    // The first try uses the name as given; for rapor.txt the second is "rapor (2).txt", up to
    // 1000.
    if (n > 1) aday.replace_filename(yol.stem().string() + " (" + std::to_string(n) + ")" + yol.extension().string());
    // The name is claimed with O_EXCL, so a file that appears meanwhile is never replaced; the
    // content then takes the claimed place in one rename.
    const int fd = ::open(aday.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kip);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Sonuc<fs::path>::hata(sistem_hatasi());
    }
    ::close(fd);
    if (auto y = dosya_yaz_atomik(aday, icerik, kip); !y) {
      ::unlink(aday.c_str());
      return Sonuc<fs::path>::hata(y.error());
    }
    return aday;
  }
  return Sonuc<fs::path>::hata("boş bir dosya adı bulunamadı");
}

Sonuc<void> dosyaya_ekle(const fs::path& yol, std::string_view icerik) {
  if (auto k = klasor_olustur(yol); !k) return k;
  int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return Sonuc<void>::hata(sistem_hatasi());
  bool tamam = hepsini_yaz(fd, icerik);
  auto neden = tamam ? std::string() : sistem_hatasi();
  ::close(fd);
  if (!tamam) return Sonuc<void>::hata(neden);
  return {};
}

Sonuc<void> kisisel_klasor(const fs::path& klasor) {
  // Created from the outermost missing folder inward, each 0700 (mkdir's mode is cut by the umask,
  // so it is set again).
  std::vector<fs::path> eksik;
  std::error_code hk;
  // With only /a present, /a/b/c collects /a/b/c and then /a/b; the reversed loop below creates
  // /a/b first.
  for (fs::path k = klasor; !k.empty() && !fs::exists(k, hk); k = k.parent_path()) {
    eksik.push_back(k);
    if (k == k.parent_path()) break;
  }
  for (auto it = eksik.rbegin(); it != eksik.rend(); ++it) {
    // EEXIST means the folder appeared after the check, which is accepted.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return Sonuc<void>::hata(sistem_hatasi());
    ::chmod(it->c_str(), 0700);
  }
  struct stat st {};
  // lstat leaves a symlinked folder untouched. An existing 0755 folder becomes 0700, while its
  // existing parents keep their modes.
  if (::lstat(klasor.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0) {
    ::chmod(klasor.c_str(), st.st_mode & 0700);
  }
  return {};
}

Sonuc<void> kisisel_yaz_atomik(const fs::path& yol, std::string_view icerik) {
  if (yol.has_parent_path()) {
    if (auto k = kisisel_klasor(yol.parent_path()); !k) return k;
  }
  return dosya_yaz_atomik(yol, icerik, 0600);
}

Sonuc<void> kisisel_ekle(const fs::path& yol, std::string_view icerik) {
  if (yol.has_parent_path()) {
    if (auto k = kisisel_klasor(yol.parent_path()); !k) return k;
  }
  // The mode given to open applies only to a newly created file, so fchmod narrows an existing one
  // before anything is appended. O_NOFOLLOW makes a symlink at yol an error.
  int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Sonuc<void>::hata(sistem_hatasi());
  ::fchmod(fd, 0600);
  bool tamam = hepsini_yaz(fd, icerik);
  auto neden = tamam ? std::string() : sistem_hatasi();
  ::close(fd);
  if (!tamam) return Sonuc<void>::hata(neden);
  return {};
}

Sonuc<fs::path> kisisel_yeni_dosya(const fs::path& yol, std::string_view icerik) {
  if (yol.has_parent_path()) {
    if (auto k = kisisel_klasor(yol.parent_path()); !k) return Sonuc<fs::path>::hata(k.error());
  }
  return yeni_dosya_yaz(yol, icerik, 0600);
}

void kisisel_daralt(const fs::path& kok) {
  std::error_code hk;
  if (!fs::is_directory(fs::symlink_status(kok, hk))) return;
  fs::permissions(kok, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, hk);
  fs::recursive_directory_iterator it(kok, fs::directory_options::skip_permission_denied, hk), son;
  for (; !hk && it != son; it.increment(hk)) {
    // Separate from hk, so a failure on one entry doesn't end the walk.
    std::error_code h;
    // Changing permissions would follow the link and alter its target.
    if (it->is_symlink(h)) continue;
    const bool klasor = it->is_directory(h);
    fs::permissions(it->path(), fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, h);
    // Execute bits on data files mean nothing; a folder keeps its owner's search right.
    if (!klasor) fs::permissions(it->path(), fs::perms::owner_exec, fs::perm_options::remove, h);
  }
}

}  // namespace ostrevo
