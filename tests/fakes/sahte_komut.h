// Fake outside programs for tests: small shell scripts in a temporary folder put first on PATH.
// Each records its arguments (exactly, NUL-separated) and its standard input, then does what the
// test scripted. The process's PATH is restored when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ostrevo::sahte {

class SahteKomutlar {
 public:
  SahteKomutlar();
  ~SahteKomutlar();
  SahteKomutlar(const SahteKomutlar&) = delete;
  SahteKomutlar& operator=(const SahteKomutlar&) = delete;

  // Writes the program `ad`; `govde` is shell code run after the recording (print the answer,
  // exit with a status, sleep…). Writing it again replaces it.
  void ekle(const std::string& ad, const std::string& govde = "");

  // What the last call of `ad` received; empty when it has not run.
  std::vector<std::string> argumanlar(const std::string& ad) const;
  std::string girdi(const std::string& ad) const;
  int cagri_sayisi(const std::string& ad) const;

  const std::filesystem::path& klasor() const { return klasor_; }
  // PATH as the fakes see it (our folder first), for code that takes the environment explicitly.
  const std::string& yol() const { return yol_; }

 private:
  std::filesystem::path kayit(const std::string& ad, const char* uzanti) const;

  std::filesystem::path kok_;
  std::filesystem::path klasor_;
  std::string eski_yol_;
  bool eski_yol_vardi_ = false;
  std::string yol_;
};

}  // namespace ostrevo::sahte
