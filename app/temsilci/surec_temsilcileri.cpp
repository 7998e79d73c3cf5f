// The process-wide persona source, kept apart so code that is given its own Temsilciler does not
// pull in the settings.
#include "app/config/ayarlar.h"
#include "app/temsilci/temsilci.h"

namespace ostrevo::temsilci {

const Temsilciler& surec_temsilcileri() {
  static const Temsilciler t([] { return settings().temsilciler; }, yollar().hafiza_dir());
  return t;
}

std::vector<Temsilci> temsilciler() { return surec_temsilcileri().liste(); }
std::vector<std::string> adlar() { return surec_temsilcileri().adlar(); }
std::optional<Temsilci> bul(std::string_view ad) { return surec_temsilcileri().bul(ad); }
Temsilci aktif() { return surec_temsilcileri().aktif(); }
SecimSonucu sec(std::string_view ad) { return surec_temsilcileri().sec(ad); }
std::string prompt_eki(const std::optional<Temsilci>& temsilci) { return surec_temsilcileri().prompt_eki(temsilci); }

}  // namespace ostrevo::temsilci
