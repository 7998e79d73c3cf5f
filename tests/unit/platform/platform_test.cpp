/*
 * Tests how the platform layer finds and runs outside programs: parsing launch lines, searching
 * PATH, running AppleScript and reading or writing the clipboard. Most tests put shell scripts
 * under the real command names, let the code run them, then compare the result with the arguments
 * and input the scripts recorded. Short limits against long sleeps exercise the timeouts. On Linux
 * the choice of clipboard tool is checked too, and one test uses the real xclip on a virtual X
 * server.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "app/ortak/kodlama.h"
#include "app/platform/betik.h"
#include "app/platform/komut.h"
#include "app/platform/masaustu_girisleri.h"
#include "app/platform/pano.h"
#include "tests/fakes/ortam.h"
#include "tests/fakes/sahte_komut.h"
#include "tests/fakes/xvfb.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::BetikSonucu;
using Liste = std::vector<std::string>;

using sahte::ortam;

// An Exec line as the desktop entry specification writes it: quotes, their escapes, field codes.
TEST(MasaustuGirisi, ExecArgumanlari) {
  // Field codes such as %U stay in the list as they are. Runs of spaces and tabs separate
  // arguments, quotes keep spaces inside one, and an unclosed quote runs to the end of the line.
  const std::vector<std::pair<std::string, Liste>> durumlar = {
      {"gedit %U", {"gedit", "%U"}},
      {"  \"/opt/Bir Program/bin/çiz\"   --yeni\t%f ", {"/opt/Bir Program/bin/çiz", "--yeni", "%f"}},
      {R"("a\"b\\c\$d\`e")", {"a\"b\\c$d`e"}},
      {"env LANG=tr_TR.UTF-8 GDK_BACKEND=x11 firefox", {"env", "LANG=tr_TR.UTF-8", "GDK_BACKEND=x11", "firefox"}},
      {"\"yarım", {"yarım"}},
      {"", {}},
  };
  for (const auto& [exec, beklenen] : durumlar) EXPECT_EQ(platform::exec_argumanlari(exec), beklenen) << exec;
}

TEST(KomutBul, PathKlasorlerindeCalistirilabilirDosyayiBulur) {
  const fs::path kok = fs::temp_directory_path() / ("komut_bul_" + kodlama::uuid4());
  fs::create_directories(kok / "a");
  fs::create_directories(kok / "b");
  fs::create_directories(kok / "c" / "xclip");  // a folder of that name is no program
  std::ofstream(kok / "a" / "xclip") << "#!/bin/sh\n";  // not executable
  std::ofstream(kok / "b" / "xclip") << "#!/bin/sh\n";
  ::chmod((kok / "b" / "xclip").c_str(), 0755);
  // The match comes last, so the search has to pass a folder named xclip, an empty PATH entry and
  // a file without the execute bit before it reaches b.
  const std::string yol = (kok / "c").string() + "::" + (kok / "a").string() + ":" + (kok / "b").string();

  EXPECT_EQ(platform::komut_bul("xclip", ortam({{"PATH", yol}})), kok / "b" / "xclip");
  EXPECT_FALSE(platform::komut_bul("wl-copy", ortam({{"PATH", yol}})));
  EXPECT_FALSE(platform::komut_bul("xclip", ortam({})));
  // A name containing a slash is not joined to PATH folders, even though b/xclip exists under kok
  // and is executable.
  EXPECT_FALSE(platform::komut_bul("b/xclip", ortam({{"PATH", kok.string()}})));
  fs::remove_all(kok);
}

TEST(Osascript, SonuclarVeArgumanlar) {
  sahte::SahteKomutlar komutlar;
  auto betik = platform::osascript_calistirici();
  // Quotes, backslashes and line breaks show that the script arrives as a single argument after
  // -e, unchanged.
  const std::string metin = "tell application \"Calendar\"\nreturn \"a\\\\b\"\nend tell";
  struct Durum {
    const char* govde;
    bool basarili;
    const char* metin;
  } durumlar[] = {
      {"printf '  Toplantı|Salı|İş\\n\\n'", true, "Toplantı|Salı|İş"},
      {"echo '  izin verilmedi (-1743) ' >&2; echo yarim; exit 1", false, "izin verilmedi (-1743)"},
      {"echo '   ' >&2; exit 2", false, "AppleScript hatası"},
      {"sleep 5", false, "İşlem zaman aşımına uğradı."},
  };
  // Success gives standard output with its outer whitespace trimmed. Failure gives trimmed
  // standard error and drops partial output ("yarim"); if standard error is blank, a general
  // message stands in. The 5 s sleep overruns the 300 ms limit and gives the timeout text.
  for (const auto& d : durumlar) {
    komutlar.ekle("osascript", d.govde);
    BetikSonucu s = betik->calistir(metin, 300ms);
    EXPECT_EQ(s.basarili, d.basarili) << d.govde;
    EXPECT_EQ(s.metin, d.metin) << d.govde;
    EXPECT_EQ(komutlar.argumanlar("osascript"), (Liste{"-e", metin}));
  }
}

TEST(Osascript, ProgramYoksaCagriHatasi) {
  sahte::SahteKomutlar komutlar;
  ::setenv("PATH", komutlar.klasor().c_str(), 1);  // restored by komutlar
  // A program that cannot be found throws, whereas a script that runs and fails comes back as a
  // result with basarili false.
  EXPECT_THROW(platform::osascript_calistirici()->calistir("return 1", 1s), std::runtime_error);
}

TEST(KomutPanosu, OkurYazarVeSinirdaKeser) {
  sahte::SahteKomutlar komutlar;
  auto pano = platform::komut_panosu({"oku-komutu", "-o"}, {"yaz-komutu", "-i"});

  // Read: the output exactly as printed; an empty clipboard's failing status does not matter.
  komutlar.ekle("oku-komutu", "printf ' Çağrı: şöför ığdır\\n'");
  // Unlike the AppleScript result, clipboard text keeps its leading space and final newline.
  EXPECT_EQ(pano->oku(2s), " Çağrı: şöför ığdır\n");
  EXPECT_EQ(komutlar.argumanlar("oku-komutu"), (Liste{"-o"}));
  komutlar.ekle("oku-komutu", "echo 'Error: target STRING not available' >&2; exit 1");
  EXPECT_EQ(pano->oku(2s), "");
  komutlar.ekle("oku-komutu", "sleep 5");
  // Running out of time gives nullopt, which keeps it apart from the empty string of an empty
  // clipboard.
  EXPECT_EQ(pano->oku(200ms), std::nullopt);

  // Write: the text on standard input, byte for byte; a failing status or the limit is a failure.
  const std::string metin = "İlk satır \"tırnak\" \\ $HOME `x`\nikinci; satır\n";
  komutlar.ekle("yaz-komutu");
  EXPECT_TRUE(pano->yaz(metin, 2s));
  // $HOME and the backticks would come out changed if a shell expanded the text on its way.
  EXPECT_EQ(komutlar.girdi("yaz-komutu"), metin);
  EXPECT_EQ(komutlar.argumanlar("yaz-komutu"), (Liste{"-i"}));
  komutlar.ekle("yaz-komutu", "exit 1");
  EXPECT_FALSE(pano->yaz("x", 2s));
  komutlar.ekle("yaz-komutu", "sleep 5");
  EXPECT_FALSE(pano->yaz("x", 200ms));
}

// A clipboard owner forks a child that keeps serving the selection with the parent's outputs;
// the write must count as done when the parent exits, not when that child ends.
TEST(KomutPanosu, ArkadaKalanCocukYazmayiBekletmez) {
  sahte::SahteKomutlar komutlar;
  // The background sleep inherits the script's output and holds it open for 3 s. Waiting for that
  // output to close would overrun the 2 s limit below and turn the write into a failure.
  komutlar.ekle("yaz-komutu", "sleep 3 &\necho sahip oldum");
  auto pano = platform::komut_panosu({"oku-komutu"}, {"yaz-komutu"});
  EXPECT_TRUE(pano->yaz("metin", 2s));
  EXPECT_EQ(komutlar.girdi("yaz-komutu"), "metin");
}

#if defined(__linux__)
TEST(LinuxPanoSecimi, WaylandOnceSonraX11YoksaHicbiri) {
  sahte::SahteKomutlar komutlar;
  for (const char* ad : {"wl-paste", "wl-copy", "xclip"}) komutlar.ekle(ad, std::string("printf ") + ad);
  const std::string hepsi = komutlar.klasor().string();
  // A folder holding xclip alone, for sessions where the Wayland tools are not installed.
  const fs::path yalniz_x = komutlar.klasor().parent_path() / "yalniz_x";
  fs::create_directories(yalniz_x);
  fs::copy_file(komutlar.klasor() / "xclip", yalniz_x / "xclip");

  // Wayland tools win when WAYLAND_DISPLAY is set and they are on PATH; otherwise xclip is used,
  // but only with a DISPLAY. An empty WAYLAND_DISPLAY counts as unset. With no usable pair of
  // display and program there is no clipboard at all.
  struct Durum {
    std::map<std::string, std::string> ortam;
    const char* okuyan;  // nullptr: no clipboard
    Liste okuma;
    Liste yazma;
  } durumlar[] = {
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"PATH", hepsi}},
       "wl-paste", {"--no-newline"}, {}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"PATH", yalniz_x.string()}},
       "xclip", {"-selection", "clipboard", "-o"}, {"-selection", "clipboard", "-i"}},
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":1"}, {"PATH", hepsi}},
       "xclip", {"-selection", "clipboard", "-o"}, {"-selection", "clipboard", "-i"}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"PATH", yalniz_x.string()}}, nullptr, {}, {}},
      {{{"DISPLAY", ":0"}, {"PATH", (komutlar.klasor().parent_path() / "bos").string()}}, nullptr, {}, {}},
      {{{"PATH", hepsi}}, nullptr, {}, {}},
  };
  for (const auto& d : durumlar) {
    auto pano = platform::pano_sec(ortam(d.ortam));
    if (!d.okuyan) {
      EXPECT_EQ(pano, nullptr);
      continue;
    }
    ASSERT_NE(pano, nullptr) << d.okuyan;
    EXPECT_EQ(pano->oku(2s), d.okuyan);
    // Checked before the write, because xclip serves both directions and its next run replaces the
    // recorded arguments.
    EXPECT_EQ(komutlar.argumanlar(d.okuyan), d.okuma);
    EXPECT_TRUE(pano->yaz("x", 2s));
    // wl-paste only reads, so its writing partner is wl-copy; xclip does both, told apart by -o
    // and -i.
    const char* yazan = std::string(d.okuyan) == "wl-paste" ? "wl-copy" : "xclip";
    EXPECT_EQ(komutlar.argumanlar(yazan), d.yazma.empty() ? Liste{} : d.yazma);
  }
  EXPECT_EQ(platform::betik_sec(ortam({{"PATH", hepsi}})), nullptr);
}

// The real path once: xclip against a real X server, Turkish letters in and out.
TEST(LinuxPanoGercek, XclipXvfbAltindaTurkceMetin) {
  if (!platform::komut_bul("Xvfb", sistem_ortami()) || !platform::komut_bul("xclip", sistem_ortami())) {
    GTEST_SKIP() << "Xvfb ya da xclip kurulu değil";
  }
  sahte::Xvfb x;
  ASSERT_FALSE(x.ekran().empty()) << "Xvfb başlamadı";
  // Must come before pano_sec, which here picks the clipboard from the real process environment.
  sahte::EkranOrtami ekran_ortami(x.ekran(), std::nullopt);

  auto pano = platform::pano_sec(sistem_ortami());
  ASSERT_NE(pano, nullptr);
  const std::string metin = "Çağrı şöförü İĞDIR'a ılık süt götürdü.\nİkinci satır: ÖÜŞ ğış";
  ASSERT_TRUE(pano->yaz(metin, 5s));
  // The owner that xclip leaves behind announces itself asynchronously: give it a moment.
  std::optional<std::string> okunan;
  // Up to 50 reads with 50 ms pauses, so about 2.5 s of waiting plus the reads themselves. okunan
  // starts empty, which differs from metin, so at least one read takes place.
  for (int i = 0; i < 50 && okunan != metin; ++i) {
    okunan = pano->oku(5s);
    if (okunan != metin) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(okunan, metin);
}
#endif

}  // namespace
}  // namespace ostrevo
