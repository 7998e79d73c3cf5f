// At start: every journal of a conversation whose process died before its end is turned into the
// records a normal end writes (marked in the archive as cut short), and removed only once they are
// written. Keyed by the session id, so a crash during this step neither loses nor doubles one. A
// journal another process holds (a conversation still running) is left alone; one that cannot be
// read at all is renamed to "<name>.bozuk" with a warning, never deleted.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>

namespace ostrevo {

namespace hafiza {
class Hafiza;
}

struct KurtarmaSonucu {
  int kaydedilen = 0;  // journals turned into records and removed
  int kalan = 0;       // kept for the next start: a step was dropped or failed
  int kenara = 0;      // unreadable, renamed
  int canli = 0;       // held by a running conversation
};

// Blocking file work included: run it on a loop of its own.
boost::asio::awaitable<KurtarmaSonucu> yarim_kalanlari_kaydet(std::shared_ptr<hafiza::Hafiza> hafiza,
                                                              std::filesystem::path dizin);

// Runs yarim_kalanlari_kaydet on a thread of its own from construction, so the program starts
// serving at once. The destructor drops what slow work is left (the journal stays for the next
// start) and waits for the thread.
class ArkaPlanKurtarma {
 public:
  ArkaPlanKurtarma(std::shared_ptr<hafiza::Hafiza> hafiza, std::filesystem::path dizin);
  ~ArkaPlanKurtarma();
  ArkaPlanKurtarma(const ArkaPlanKurtarma&) = delete;
  ArkaPlanKurtarma& operator=(const ArkaPlanKurtarma&) = delete;

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

}  // namespace ostrevo
