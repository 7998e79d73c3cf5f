// Finding and loading the desktop module: where it is looked for, what the user is told when it or
// a library it needs is missing, and the real module's table.
#include "app/platform/linux/masaustu_modulu.h"

#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include <fstream>

#include "app/ortak/kodlama.h"
#include "app/platform/denetim.h"
#include "app/platform/ekran.h"

namespace ostrevo::platform {
namespace {

namespace fs = std::filesystem;

std::string neden(const std::variant<const MasaustuModulu*, std::string>& sonuc) {
  const auto* s = std::get_if<std::string>(&sonuc);
  return s ? *s : "(yüklendi)";
}

class MasaustuModuluBulma : public ::testing::Test {
 protected:
  MasaustuModuluBulma() : kok(fs::temp_directory_path() / ("modul_" + kodlama::uuid4())) { fs::create_directories(kok); }
  ~MasaustuModuluBulma() override { fs::remove_all(kok); }
  fs::path kok;
};

TEST_F(MasaustuModuluBulma, ProgramBuildTreeThenTheInstalledLibdir) {
  const auto yerler = masaustu_modulu_yerleri("/opt/o/bin/ostrevo");
  ASSERT_EQ(yerler.size(), 2u);
  EXPECT_EQ(yerler[0], "/opt/o/bin/libostrevo-masaustu.so");
  EXPECT_EQ(yerler[1].filename(), "libostrevo-masaustu.so");
  EXPECT_EQ(yerler[1].parent_path().filename(), "ostrevo");
  EXPECT_EQ(yerler[1].string().rfind("/opt/o/lib", 0), 0u) << yerler[1];

  // An installed layout: the program in bin, the module only in the libdir.
  fs::create_directories(kok / "bin");
  const auto kurulu = masaustu_modulu_yerleri(kok / "bin" / "ostrevo");
  fs::create_directories(kurulu[1].parent_path());
  fs::copy_file(OSTREVO_MASAUSTU_MODULU, kurulu[1]);
  const auto sonuc = masaustu_modulunu_bul(kurulu);
  ASSERT_TRUE(std::holds_alternative<const MasaustuModulu*>(sonuc)) << neden(sonuc);
  EXPECT_EQ(std::get<const MasaustuModulu*>(sonuc)->surum, MASAUSTU_MODULU_SURUMU);
}

// Each way of not loading says what is wrong, in Turkish.
TEST_F(MasaustuModuluBulma, WhatIsMissingIsSaid) {
  const fs::path yok1 = kok / "a" / "libostrevo-masaustu.so", yok2 = kok / "b" / "libostrevo-masaustu.so";
  EXPECT_EQ(neden(masaustu_modulunu_bul({yok1, yok2})),
            "Masaüstü modülü (libostrevo-masaustu.so) bulunamadı; bakılan yerler: " + yok1.string() + ", " +
                yok2.string() + ". Masaüstü kipi için Ostrevo'nun masaüstü bileşenini kur.");

  const fs::path metin = kok / "libostrevo-masaustu.so";
  std::ofstream(metin) << "bir kitaplık değil\n";
  EXPECT_EQ(neden(masaustu_modulunu_bul({yok1, metin})).rfind("Masaüstü modülü yüklenemedi: " + metin.string(), 0), 0u);

  // A real library, but not ours: the C math library this process already has.
  void* libm = ::dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(libm, nullptr);
  link_map* harita = nullptr;
  ASSERT_EQ(::dlinfo(libm, RTLD_DI_LINKMAP, &harita), 0);
  const fs::path baska = harita->l_name;
  ::dlclose(libm);
  EXPECT_EQ(neden(masaustu_modulunu_bul({baska})), baska.string() + " bir Ostrevo masaüstü modülü değil.");

  struct Durum {
    std::string yukleyici, beklenen;
  } durumlar[] = {
      {"libayatana-appindicator3.so.1: cannot open shared object file: No such file or directory",
       "Masaüstü modülü yüklenemedi: gereken kitaplık bulunamadı: libayatana-appindicator3.so.1. Masaüstü "
       "kitaplıklarını kur (Debian/Ubuntu): sudo apt install libgtk-3-0 libayatana-appindicator3-1 libnotify4 "
       "libx11-6 libxrandr2"},
      {"/usr/lib/ostrevo/libostrevo-masaustu.so: undefined symbol: gtk_menu_new",
       "Masaüstü modülü yüklenemedi: /usr/lib/ostrevo/libostrevo-masaustu.so: undefined symbol: gtk_menu_new"},
  };
  for (const auto& d : durumlar) EXPECT_EQ(modul_yukleme_nedeni(d.yukleyici), d.beklenen);
}

// The built module: the process's module once loaded, its facilities null for a display nobody serves.
TEST(MasaustuModulu, TheBuiltModuleLoadsWithItsWholeTable) {
  ASSERT_EQ(masaustu_modulunu_yukle({"/yok/libostrevo-masaustu.so", OSTREVO_MASAUSTU_MODULU}), std::nullopt);
  const MasaustuModulu* m = masaustu_modulu();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->surum, MASAUSTU_MODULU_SURUMU);
  ASSERT_TRUE(m->arayuz && m->ekran && m->pencereler && m->kanca && m->portal_ekrani && m->portal_kancasi &&
              m->portal_sunar);
  EXPECT_EQ(m->ekran(":7391"), nullptr);
  EXPECT_EQ(m->pencereler(":7391"), nullptr);
  EXPECT_EQ(m->kanca(":7391"), nullptr);
  // Loaded once: a later call changes nothing.
  EXPECT_EQ(masaustu_modulunu_yukle({}), std::nullopt);
  EXPECT_EQ(masaustu_modulu(), m);
}

}  // namespace
}  // namespace ostrevo::platform
