// The module's only exported symbol: the table of its parts.
#include "app/masaustu_modulu/parcalar.h"
#include "app/platform/linux/masaustu_modulu.h"

// C linkage keeps the name unmangled, so a loader can look it up by its plain string; the
// visibility attribute exports it even when the build hides symbols by default.
extern "C" [[gnu::visibility("default")]] const ostrevo::platform::MasaustuModulu* ostrevo_masaustu_modulu() {
  namespace m = ostrevo::masaustu_modulu;
  // Built once and owned by the module: callers must not free it, and its function pointers are
  // valid only while the module stays loaded.
  static const ostrevo::platform::MasaustuModulu tablo{.surum = ostrevo::platform::MASAUSTU_MODULU_SURUMU,
                                                      .arayuz = &m::gtk_arayuzu,
                                                      .ekran = &m::x11_yakalayici,
                                                      .pencereler = &m::x11_pencereleri,
                                                      .kanca = &m::x11_kancasi,
                                                      .portal_ekrani = &m::portal_yakalayici,
                                                      .portal_kancasi = &m::portal_kancasi,
                                                      .portal_sunar = &m::portal_sunar};
  return &tablo;
}
