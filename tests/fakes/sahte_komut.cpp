/*
 * Puts a folder of generated shell scripts first on PATH, so code under test that starts a program
 * by name gets the script. Each script writes what it received to files beside that folder, and
 * the readers parse those files back. PATH belongs to the whole process, so objects alive at once
 * must go in reverse order of creation.
 */
#include "tests/fakes/sahte_komut.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/ortak/kodlama.h"

namespace ostrevo::sahte {

namespace fs = std::filesystem;

namespace {

std::string oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

SahteKomutlar::SahteKomutlar()
    : kok_(fs::temp_directory_path() / ("sahte_komut_" + kodlama::uuid4())), klasor_(kok_ / "bin") {
  fs::create_directories(klasor_);
  fs::create_directories(kok_ / "kayit");
  if (const char* y = std::getenv("PATH")) {
    eski_yol_ = y;
    eski_yol_vardi_ = true;
  }
  yol_ = klasor_.string() + (eski_yol_vardi_ ? ":" + eski_yol_ : "");
  ::setenv("PATH", yol_.c_str(), 1);
}

SahteKomutlar::~SahteKomutlar() {
  if (eski_yol_vardi_) {
    ::setenv("PATH", eski_yol_.c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
  std::error_code e;
  fs::remove_all(kok_, e);
}

fs::path SahteKomutlar::kayit(const std::string& ad, const char* uzanti) const {
  return kok_ / "kayit" / (ad + uzanti);
}

void SahteKomutlar::ekle(const std::string& ad, const std::string& govde) {
  const fs::path betik = klasor_ / ad;
  const fs::path gecici = klasor_ / (ad + ".yeni");
  {
    std::ofstream f(gecici, std::ios::binary);
    // Without arguments printf would still write one NUL, read back as an empty argument, hence
    // the test on $#. cat waits for the end of standard input, so govde starts only after the
    // caller closes it.
    f << "#!/bin/sh\n"
      << "k='" << (kok_ / "kayit" / ad).string() << "'\n"
      << ": > \"$k.arg\"\n"
      << "if [ $# -gt 0 ]; then printf '%s\\0' \"$@\" > \"$k.arg\"; fi\n"
      << "cat > \"$k.girdi\"\n"
      << "echo . >> \"$k.sayi\"\n"
      << govde << "\n";
  }
  ::chmod(gecici.c_str(), 0755);
  // A rename, so a program being started at this moment never sees a half-written file.
  fs::rename(gecici, betik);
}

std::vector<std::string> SahteKomutlar::argumanlar(const std::string& ad) const {
  std::vector<std::string> sonuc;
  std::string icerik = oku(kayit(ad, ".arg"));
  std::size_t bas = 0;
  // Each NUL ends an argument, so empty ones survive: a, NUL, NUL, b, NUL gives "a", "" and "b".
  for (std::size_t i = 0; i < icerik.size(); ++i) {
    if (icerik[i] != '\0') continue;
    sonuc.push_back(icerik.substr(bas, i - bas));
    bas = i + 1;
  }
  return sonuc;
}

std::string SahteKomutlar::girdi(const std::string& ad) const { return oku(kayit(ad, ".girdi")); }

int SahteKomutlar::cagri_sayisi(const std::string& ad) const {
  std::string s = oku(kayit(ad, ".sayi"));
  // Each call appends a dot and a newline: 6 bytes are 3 calls.
  return static_cast<int>(s.size() / 2);
}

}  // namespace ostrevo::sahte
