#include "app/masaustu_modulu/portal_ekran.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

#include "app/masaustu_modulu/parcalar.h"
#include "app/masaustu_modulu/portal.h"

namespace ostrevo::platform {

namespace {

using masaustu_modulu::Degisken;
using masaustu_modulu::PortalBaglantisi;

// Larger than any screen: a bigger file is not a screenshot, and is not decoded.
constexpr int EN_BUYUK_KENAR = 16384;

// The kernel stamps files from its coarse clock: read from the same one, a file written after this
// moment is never stamped earlier.
timespec kaba_simdi() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return t;
}

bool once(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Without a dialog the portal saves each capture as a new file in the user's pictures; it was
// taken for us to look at, and every question about the screen would otherwise leave one behind
// (the save tool writes its own copy to the desktop). Only a plain file written since we asked is
// removed: an older file was not made for this request, whatever the answer names.
void istegin_dosyasiysa_sil(const std::string& yol, const timespec& istek) {
  struct stat s {};
  if (::lstat(yol.c_str(), &s) != 0 || !S_ISREG(s.st_mode) || once(s.st_mtim, istek)) return;
  ::unlink(yol.c_str());
}

// The answer's file; only a local one: g_filename_from_uri refuses any other scheme.
std::optional<std::string> yerel_dosya(const masaustu_modulu::PortalYaniti& y) {
  const auto uri = masaustu_modulu::sonuc_metni(y.sonuclar.get(), "uri");
  gchar* yol = uri ? g_filename_from_uri(uri->c_str(), nullptr, nullptr) : nullptr;
  if (!yol) return std::nullopt;
  std::string dosya(yol);
  g_free(yol);
  return dosya;
}

GVariant* ekran_istegi(const std::string& jeton) {
  GVariantBuilder secenekler;
  g_variant_builder_init(&secenekler, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&secenekler, "{sv}", "handle_token", g_variant_new_string(jeton.c_str()));
  g_variant_builder_add(&secenekler, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&secenekler, "{sv}", "modal", g_variant_new_boolean(FALSE));
  return g_variant_new("(sa{sv})", "", &secenekler);
}

struct BaglamSil {
  void operator()(GMainContext* b) const { g_main_context_unref(b); }
};

}  // namespace

Resim resim_dosyasi_oku(const std::string& yol) {
  int g = 0, y = 0;
  if (!gdk_pixbuf_get_file_info(yol.c_str(), &g, &y)) throw std::runtime_error("Ekran görüntüsü dosyası bir resim değil.");
  if (g <= 0 || y <= 0 || g > EN_BUYUK_KENAR || y > EN_BUYUK_KENAR) {
    throw std::runtime_error("Ekran görüntüsü dosyasının boyutu geçersiz.");
  }
  GError* e = nullptr;
  GdkPixbuf* p = gdk_pixbuf_new_from_file(yol.c_str(), &e);
  if (!p) {
    if (e) g_error_free(e);
    throw std::runtime_error("Ekran görüntüsü dosyası okunamadı.");
  }
  const int kanal = gdk_pixbuf_get_n_channels(p);
  if (gdk_pixbuf_get_colorspace(p) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(p) != 8 ||
      (kanal != 3 && kanal != 4)) {
    g_object_unref(p);
    throw std::runtime_error("Ekran görüntüsü dosyasının renk biçimi tanınmadı.");
  }
  Resim r{gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p), 3, {}};
  r.veri.resize(static_cast<std::size_t>(r.genislik) * static_cast<std::size_t>(r.yukseklik) * 3);
  const guint8* kaynak = gdk_pixbuf_read_pixels(p);
  const auto adim = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(p));
  std::uint8_t* hedef = r.veri.data();
  // Alpha is dropped: a screen has no transparent pixels.
  for (int sy = 0; sy < r.yukseklik; ++sy) {
    const guint8* satir = kaynak + static_cast<std::size_t>(sy) * adim;
    for (int s = 0; s < r.genislik; ++s, hedef += 3) {
      const guint8* piksel = satir + static_cast<std::size_t>(s) * static_cast<std::size_t>(kanal);
      hedef[0] = piksel[0];
      hedef[1] = piksel[1];
      hedef[2] = piksel[2];
    }
  }
  g_object_unref(p);
  return r;
}

std::optional<Resim> PortalYakalayici::yakala() {
  std::unique_ptr<GMainContext, BaglamSil> baglam(g_main_context_new());
  std::optional<PortalBaglantisi> b;
  try {
    b.emplace(baglam.get());
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  const timespec istek = kaba_simdi();
  // An answer after the limit still leaves a file in the user's pictures: it goes too, with the
  // same checks.
  auto gec_yanit = [istek](masaustu_modulu::PortalYaniti y) {
    if (y.kod != 0) return;
    if (auto dosya = yerel_dosya(y)) istegin_dosyasiysa_sil(*dosya, istek);
  };
  std::optional<masaustu_modulu::PortalYaniti> yanit;
  try {
    yanit = b->iste(masaustu_modulu::EKRAN_ARAYUZU, "Screenshot", ekran_istegi, sure_, {}, gec_yanit);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("Masaüstü portalı ekran görüntüsü isteğini kabul etmedi: ") + e.what());
  }
  if (!yanit) throw std::runtime_error("Masaüstü portalı ekran görüntüsüne zamanında yanıt vermedi.");
  if (yanit->kod == 1) throw std::runtime_error("Masaüstü portalı ekran görüntüsünü reddetti: istek iptal edildi.");
  if (yanit->kod != 0) throw std::runtime_error("Masaüstü portalı ekran görüntüsünü reddetti.");
  const auto yerel = yerel_dosya(*yanit);
  if (!yerel) throw std::runtime_error("Masaüstü portalı ekran görüntüsünü yerel bir dosya olarak vermedi.");
  const std::string dosya = *yerel;
  struct Sil {
    const std::string& dosya;
    const timespec& istek;
    ~Sil() { istegin_dosyasiysa_sil(dosya, istek); }
  } sil{dosya, istek};
  return resim_dosyasi_oku(dosya);
}

std::string PortalYakalayici::gerekenler() const {
  return "Wayland oturumunda masaüstü portalı (xdg-desktop-portal ve masaüstünün arka ucu) ile oturum veriyolu gerekli.";
}

std::string PortalYakalayici::bos_goruntu_ipucu() const {
  return "Ekranın açık ve kilitsiz olduğunu denetleyin.";
}

}  // namespace ostrevo::platform

namespace ostrevo::masaustu_modulu {

std::shared_ptr<platform::EkranYakalayici> portal_yakalayici() {
  return portal_sunar(EKRAN_ARAYUZU) ? std::make_shared<platform::PortalYakalayici>() : nullptr;
}

}  // namespace ostrevo::masaustu_modulu
