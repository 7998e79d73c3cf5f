// The end-of-session records, in order: the archive's day file, the memory server, the
// distillation. Written by a session at its end and, from its journal, for a session whose
// process died before it got there; each step is guarded on its own and logged, and a step the
// journal says is done is not done again.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ostrevo {

namespace hafiza {
class Hafiza;
}

inline constexpr const char* ADIM_ARSIV = "arsiv";
inline constexpr const char* ADIM_SUNUCU = "sunucu";
inline constexpr const char* ADIM_DAMITMA = "damitma";

struct OturumKaydi {
  std::string oturum_id;
  std::string kaynak;
  std::vector<std::string> dokum;
  double basladi = 0;
  // The end as each step names it: a live session asks its clock anew at each step.
  std::function<double()> bitti;
  // From a journal: the archive may already hold it (the process died after writing it).
  bool gunceden = false;
  // The session never reached its end; the archive record says so.
  bool yarida_kesildi = false;
};

// Called after each step that ran to an outcome, with its name, before the next step starts.
using AdimIsareti = std::function<boost::asio::awaitable<void>(std::string adim)>;

// False when a step did not run to an outcome: the archive could not be written, or slow work was
// dropped at shutdown. The journal is then kept, so the next start finishes the job.
boost::asio::awaitable<bool> kayitlari_yaz(std::shared_ptr<hafiza::Hafiza> hafiza, OturumKaydi kayit,
                                           std::set<std::string> yapilan, AdimIsareti isaretle);

}  // namespace ostrevo
