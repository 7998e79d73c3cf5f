// Runs outside programs: argument list (no shell unless asked), text on standard input, both
// output streams captured without deadlock, and a time limit that kills the process group.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ostrevo {

struct SurecIstek {
  std::vector<std::string> argumanlar;    // argumanlar[0] is looked up on PATH
  std::optional<std::string> girdi;       // written to standard input, then closed (none: empty input)
  // Covers the run until the child has exited and its outputs are closed; at the limit its whole
  // process group is killed.
  std::chrono::milliseconds sure{25000};
  // Standard output and error go to /dev/null instead of being captured. For programs that leave
  // a child behind holding them (a clipboard owner serving the selection): a captured output
  // would stay open until the time limit kills the whole group, child included.
  bool ciktiyi_at = false;
  // Each captured stream keeps its first azami_cikti bytes; the rest is read and dropped, so a
  // chatty child still runs to its end while our memory stays bounded.
  std::size_t azami_cikti = 1024 * 1024;
};

struct SurecSonucu {
  enum class Tur { bitti, zaman_asimi, baslatilamadi };
  Tur tur = Tur::bitti;
  int cikis_kodu = -1;                    // exit status, or -signal when killed by a signal
  std::string cikti;                      // standard output
  std::string hata_ciktisi;               // standard error
  std::string hata;                       // why it could not start (not found, not executable…)
  bool cikti_kesildi = false;             // a stream wrote more than azami_cikti bytes
  bool hata_ciktisi_kesildi = false;

  bool basarili() const { return tur == Tur::bitti && cikis_kodu == 0; }
};

// Blocking: run it on the worker pool. An argument holding a NUL byte is refused (it would cut
// the argument short, so the child would act on less than the caller checked). The child gets our
// environment without the secrets registered below.
SurecSonucu surec_calistir(const SurecIstek& istek);

// A secret of the program (an API key, a token): no child's environment holds a variable of this
// name, nor one whose value contains this value. Either may be empty.
void gizli_ekle(const std::string& ad, const std::string& deger);

// The environment a child gets now, as NAME=value entries.
std::vector<std::string> cocuk_ortami();

// The same through "/bin/sh -c komut", for callers whose job is to run a shell command.
SurecSonucu kabuk_calistir(const std::string& komut, std::chrono::milliseconds sure,
                           std::optional<std::string> girdi = std::nullopt);

}  // namespace ostrevo
