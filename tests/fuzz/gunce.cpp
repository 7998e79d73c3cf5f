// The conversation journal's reader, over whatever a crash or a damaged disk left: it never fails,
// and what follows the last line feed (a line being written when the power went) changes nothing
// but the flag that says so.
#include <string>

#include "app/hafiza/gunce.h"
#include "tests/fuzz/ortak.h"

using namespace ostrevo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  fuzz::hazirla();
  const std::string_view girdi = fuzz::metin(veri, boyut);
  const auto tam = hafiza::gunce_coz(girdi);
  const std::size_t son_lf = girdi.rfind('\n');
  const std::string_view butun = son_lf == std::string_view::npos ? std::string_view() : girdi.substr(0, son_lf + 1);
  const auto kesilmis = hafiza::gunce_coz(butun);
  fuzz::dogrula(tam.has_value() == kesilmis.has_value(), "kesik son satır okunabilirliği değiştirdi");
  if (!tam) return 0;
  fuzz::dogrula(tam->sozler == kesilmis->sozler && tam->adimlar == kesilmis->adimlar &&
                    tam->bitti == kesilmis->bitti && tam->oturum_id == kesilmis->oturum_id,
                "kesik son satır okunanı değiştirdi");
  fuzz::dogrula(tam->kesik_son == (butun.size() != girdi.size()), "kesik son satır bayrağı yanlış");
  fuzz::dogrula(!tam->oturum_id.empty(), "kimliksiz günlük okundu");
  return 0;
}
