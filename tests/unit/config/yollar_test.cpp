/*
 * Checks how yollari_bul picks the resource folder, the data folder and the packaged flag from a
 * program path, a source tree and an environment. A test builds a small directory layout under the
 * temp folder, lists its cases as rows of Durum, hands them to denetle and then removes the
 * layout. The platform decides which of the two tests is compiled. The directories must exist
 * before denetle runs, because the expected answer turns on whether resources are found near the
 * program.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "app/config/yollar.h"
#include "tests/fakes/ortam.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;

// A row holds the inputs (program, ortam) and the expected result (base, veri, paketli); ad labels
// the row when it fails.
struct Durum {
  const char* ad;
  fs::path program;
  std::map<std::string, std::string> ortam;
  fs::path base, veri;
  bool paketli;
};

void denetle(const std::vector<Durum>& durumlar, const fs::path& kaynak) {
  for (const auto& d : durumlar) {
    // The expectations below are not fatal, so a bad row is reported under its label and the
    // remaining rows still run.
    SCOPED_TRACE(d.ad);
    const Yollar y = yollari_bul(d.program, kaynak, sahte::ortam(d.ortam));
    EXPECT_EQ(y.base_dir, d.base);
    EXPECT_EQ(y.veri_dizin, d.veri);
    EXPECT_EQ(y.paketli, d.paketli);
  }
}

fs::path gecici_kok() {
  // The random suffix keeps concurrent runs apart. Nothing is created here; the caller makes the
  // directories and removes them.
  return fs::temp_directory_path() / ("ostrevo-yollar-" + std::to_string(std::random_device{}()));
}

#if !defined(__APPLE__)
// An installed program reads its resources beside its own prefix and keeps its data in the user's
// XDG folder; a program run from a build tree uses the source tree for both.
TEST(Yollar, KuruluProgramVeKaynakAgaci) {
  const fs::path kok = gecici_kok();
  // The program file itself is never created: the installed rows are recognised with just these
  // directories on disk.
  fs::create_directories(kok / "usr" / "share" / "ostrevo" / "app" / "web");
  fs::create_directories(kok / "usr" / "bin");
  // A bin folder with no share folder beside it: being under bin is not enough, so its row expects
  // the source tree and paketli false.
  fs::create_directories(kok / "bos" / "bin");
  const fs::path kaynak = "/kaynak/agaci";
  const fs::path kurulu = kok / "usr" / "bin" / "ostrevo";
  const std::vector<Durum> durumlar = {
      {"kurulu, XDG_DATA_HOME yok", kurulu, {{"HOME", "/ev/ali"}}, kok / "usr" / "share" / "ostrevo",
       "/ev/ali/.local/share/ostrevo", true},
      {"kurulu, XDG_DATA_HOME", kurulu, {{"HOME", "/ev/ali"}, {"XDG_DATA_HOME", "/veri"}},
       kok / "usr" / "share" / "ostrevo", "/veri/ostrevo", true},
      {"kurulu, göreli XDG_DATA_HOME yok sayılır", kurulu, {{"HOME", "/ev/ali"}, {"XDG_DATA_HOME", "veri"}},
       kok / "usr" / "share" / "ostrevo", "/ev/ali/.local/share/ostrevo", true},
      {"kurulu, OSTREVO_VERI_DIZIN", kurulu, {{"HOME", "/ev/ali"}, {"OSTREVO_VERI_DIZIN", "/tasinabilir"}},
       kok / "usr" / "share" / "ostrevo", "/tasinabilir", true},
      {"derleme ağacı", "/kaynak/agaci/build/ostrevo", {{"HOME", "/ev/ali"}}, kaynak, kaynak, false},
      {"bin altında ama kaynaklar yok", kok / "bos" / "bin" / "ostrevo", {{"HOME", "/ev/ali"}}, kaynak, kaynak, false},
      {"derleme ağacı, OSTREVO_VERI_DIZIN", "/kaynak/agaci/build/ostrevo", {{"OSTREVO_VERI_DIZIN", "/t"}}, kaynak,
       "/t", false},
  };
  denetle(durumlar, kaynak);
  fs::remove_all(kok);
}
#else
// The application bundle reads its resources from Contents/Resources and keeps its data in the
// user's Application Support folder; a program run from a build tree uses the source tree.
TEST(Yollar, UygulamaPaketiVeKaynakAgaci) {
  const fs::path kok = gecici_kok();
  const fs::path icerik = kok / "Ostrevo.app" / "Contents";
  fs::create_directories(icerik / "Resources" / "app" / "web");
  fs::create_directories(icerik / "MacOS");
  // A bundle without Resources, whose row must fall back to the source tree although the program
  // sits in Contents/MacOS.
  fs::create_directories(kok / "Bos.app" / "Contents" / "MacOS");
  const fs::path kaynak = "/kaynak/agaci";
  const fs::path paketteki = icerik / "MacOS" / "ostrevo";
  const std::vector<Durum> durumlar = {
      {"paket", paketteki, {{"HOME", "/Users/ali"}}, icerik / "Resources",
       "/Users/ali/Library/Application Support/Ostrevo", true},
      {"paket, OSTREVO_VERI_DIZIN", paketteki, {{"HOME", "/Users/ali"}, {"OSTREVO_VERI_DIZIN", "/t"}},
       icerik / "Resources", "/t", true},
      {"MacOS altında ama kaynaklar yok", kok / "Bos.app" / "Contents" / "MacOS" / "ostrevo", {{"HOME", "/Users/ali"}},
       kaynak, kaynak, false},
      {"derleme ağacı", "/kaynak/agaci/build/ostrevo", {{"HOME", "/Users/ali"}}, kaynak, kaynak, false},
  };
  denetle(durumlar, kaynak);
  fs::remove_all(kok);
}
#endif

}  // namespace
}  // namespace ostrevo
