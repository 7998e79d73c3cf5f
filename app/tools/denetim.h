// Computer-control tools: applications, volume, music, screen lock, the machine's status, a shell command and the
// trash (the last two always after spoken approval).
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "app/config/ayarlar.h"
#include "app/core/registry.h"
#include "app/platform/denetim.h"
#include "app/platform/sistem.h"

namespace ostrevo::denetim_araclari {

// The desktop facilities the group uses; a null one leaves its tools unregistered.
struct Olanaklar {
  std::shared_ptr<platform::SistemOlcer> sistem;
  platform::Denetimler denetim;
  // A shell command still running then is killed with everything it started.
  std::chrono::milliseconds komut_siniri{60000};
};

// Registers uygulama_ac, uygulama_kapat, acik_uygulamalar, ses_seviyesi_oku, ses_seviyesi_ayarla,
// muzik_ne_caliyor, muzik_kontrol, ekrani_kilitle, sistem_durumu, komut_calistir and dosya_sil, in
// that order, leaving out those whose facility is missing (said once in the log).
void yukle(AracDefteri& defter, Olanaklar olanaklar);
// The same over the platform chosen at start; only in desktop mode.
void yukle(AracDefteri& defter);

// The status fields in their order, each only when it could be read.
Json sistem_durumu(platform::SistemOlcer& olcer);

// The volume asked for as a whole number clamped to 0-100: a fraction is cut toward zero, a text
// must be a whole number; nullopt otherwise.
std::optional<int> istenen_seviye(const Json& deger);

}  // namespace ostrevo::denetim_araclari
