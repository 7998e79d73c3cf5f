// Wake-word recognition on Linux: the recognizer command, and the whole listener through real
// PortAudio on ALSA file devices with spoken Turkish and a scripted recognizer.
// Linux only: the recognizer command is this system's.
#if defined(__linux__)
#include "app/masaustu/linux/tanima.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/audio/portaudio_kullanimi.h"
#include "app/ortak/kodlama.h"
#include "app/ortak/surec.h"
#include "tests/fakes/ortam.h"
#include "tests/fakes/sahte_komut.h"
#include "tests/fakes/bekletici.h"

// PortAudio probes JACK at start-up; with no server that prints noise and, after a crash, can
// hang on a stale lock. The executable's definition wins over libjack's inside libportaudio.
extern "C" void* jack_client_open(const char*, int, int* durum, ...) {
  if (durum) *durum = 0x11;  // JackFailure | JackServerFailed
  return nullptr;
}

namespace ostrevo::masaustu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

using test::bekle;

TEST(TanimaKomutu, AListOfTextsOrAnEnvironmentTextSplitAtSpaces) {
  Ayarlar a;
  EXPECT_TRUE(tanima_komutu(a).empty());
  a.uyandirma_tanima_komutu = Json::array({"whisper-cli", "-f", "{wav}", "-l", "tr"});
  EXPECT_EQ(tanima_komutu(a), (std::vector<std::string>{"whisper-cli", "-f", "{wav}", "-l", "tr"}));
  a.uyandirma_tanima_komutu = "  tanici  --dosya {wav} ";
  EXPECT_EQ(tanima_komutu(a), (std::vector<std::string>{"tanici", "--dosya", "{wav}"}));
  a.uyandirma_tanima_komutu = Json::array({"tanici", 3});
  EXPECT_TRUE(tanima_komutu(a).empty());
  a.uyandirma_tanima_komutu = 7;
  EXPECT_TRUE(tanima_komutu(a).empty());
}

TEST(KomutTanici, RunsWithoutAShellAndGivesTextOnlyForACleanUtf8Answer) {
  sahte::SahteKomutlar komutlar;
  const OrtamOku ortam = sahte::ortam({{"PATH", komutlar.yol()}});
  EXPECT_EQ(komut_tanici({}, ortam)->yetki_durumu(), 0);
  EXPECT_EQ(komut_tanici({"olmayan-tanici"}, ortam)->yetki_durumu(), 2);

  const fs::path wav = "/tmp/a b;$(touch x).wav";
  komutlar.ekle("tanici", "printf '  Zevrin, saat kaç?\\n'");
  auto t = komut_tanici({"tanici", "--dosya={wav}", "-l", "tr"}, ortam);
  EXPECT_EQ(t->yetki_durumu(), 3);
  EXPECT_EQ(t->tani(wav, "tr-TR"), "Zevrin, saat kaç?");
  EXPECT_EQ(komutlar.argumanlar("tanici"), (std::vector<std::string>{"--dosya=" + wav.string(), "-l", "tr"}));

  // Without the placeholder the file goes last.
  EXPECT_EQ(komut_tanici({"tanici", "-q"}, ortam)->tani(wav, "tr-TR"), "Zevrin, saat kaç?");
  EXPECT_EQ(komutlar.argumanlar("tanici"), (std::vector<std::string>{"-q", wav.string()}));

  komutlar.ekle("tanici", "echo zevrin; exit 3");
  EXPECT_EQ(t->tani(wav, "tr-TR"), "");
  komutlar.ekle("tanici", "printf 'zevr\\377in'");
  EXPECT_EQ(t->tani(wav, "tr-TR"), "");
  komutlar.ekle("tanici", "echo zevrin; exec sleep 30");
  const auto once = std::chrono::steady_clock::now();
  EXPECT_EQ(t->tani(wav, "tr-TR"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - once, 7s);
}

// The microphone is an ALSA file device playing a raw file; the recognizer is a script that
// answers per call and keeps a copy of each file it was given.
class UyandirmaUctanUca : public ::testing::Test {
 protected:
  void SetUp() override {
    dizin_ = fs::temp_directory_path() / ("uyandirma_pa_" + kodlama::uuid4());
    fs::create_directories(dizin_ / "tmp");
    fs::permissions(dizin_ / "tmp", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(dizin_ / "kopya");
    std::ofstream(dizin_ / "asound.conf")
        << "pcm.!default {\n  type asym\n"
        << "  capture.pcm { type file slave.pcm { type null } infile \"" << (dizin_ / "mic.raw").string()
        << "\" file \"/dev/null\" }\n"
        << "  playback.pcm { type null }\n}\n";
    ::setenv("ALSA_CONFIG_PATH", (dizin_ / "asound.conf").c_str(), 1);
    if (const char* t = std::getenv("XDG_RUNTIME_DIR")) eski_tmpdir_ = t;
    ::setenv("XDG_RUNTIME_DIR", (dizin_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    if (eski_tmpdir_) {
      ::setenv("XDG_RUNTIME_DIR", eski_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    fs::remove_all(dizin_);
  }

  // Turkish speech from espeak-ng, as 16 kHz mono s16le, cut or padded to one whole chunk.
  std::string konusma(const std::string& metin) {
    const fs::path wav = dizin_ / "konusma.wav";
    const fs::path ham = dizin_ / "konusma.raw";
    SurecSonucu e = surec_calistir({{"espeak-ng", "-v", "tr", "-w", wav.string(), metin}, std::nullopt, 20s});
    if (!e.basarili()) return {};
    SurecSonucu s = surec_calistir({{"sox", "-D", wav.string(), "-r", "16000", "-c", "1", "-b", "16", "-e",
                                     "signed-integer", "-L", "-t", "raw", ham.string()},
                                    std::nullopt, 20s});
    if (!s.basarili()) return {};
    std::string pcm = oku(ham);
    pcm.resize(PARCA_BAYT, '\0');
    return pcm;
  }

  static constexpr std::size_t PARCA_BAYT = 32768 * 2;
  fs::path dizin_;
  std::optional<std::string> eski_tmpdir_;
};

TEST_F(UyandirmaUctanUca, SpokenWakeWordThroughPortAudioCallsBackOnce) {
  const std::string merhaba = konusma("merhaba dünya");
  const std::string zevrin = konusma("zevrin, saat kaç?");
  if (merhaba.empty() || zevrin.empty()) GTEST_SKIP() << "espeak-ng ya da sox yok";
  // Silence, a chunk of other speech, the wake word, the wake word again, then 2 s of silence
  // (past the end the device repeats its last buffer).
  const std::string sessiz(PARCA_BAYT, '\0');
  std::ofstream(dizin_ / "mic.raw", std::ios::binary) << sessiz << merhaba << zevrin << zevrin << sessiz;

  sahte::SahteKomutlar komutlar;
  komutlar.ekle("tanici", "n=$(wc -l < \"$k.sayi\")\n"
                          "cp \"$2\" '" + (dizin_ / "kopya").string() + "'/$n.wav\n"
                          "case $n in 1) echo 'merhaba dünya' ;; 2) echo 'Zevrin, saat kaç?' ;; *) echo zevrin ;; esac");
  std::atomic<int> geri_cagri{0};
  UyandirmaDinleyici d("zevrin", [&] { ++geri_cagri; }, komut_tanici({"tanici", "--dosya", "{wav}"}, sistem_ortami()));
  ASSERT_EQ(d.basla().sebep, "tamam");
  ASSERT_TRUE(bekle([&] { return geri_cagri > 0; }, 20s));
  ASSERT_TRUE(bekle([&] { return !d.calisiyor() && ses::PortAudioKullanimi::sayi() == 0; }, 5s));

  EXPECT_EQ(geri_cagri, 1);
  EXPECT_EQ(komutlar.cagri_sayisi("tanici"), 2);  // the silent chunk never reached it
  // Byte for byte what the microphone file held for those chunks.
  EXPECT_TRUE(oku(dizin_ / "kopya" / "1.wav").substr(44) == merhaba);
  EXPECT_TRUE(oku(dizin_ / "kopya" / "2.wav").substr(44) == zevrin);
  const auto args = komutlar.argumanlar("tanici");
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(fs::path(args[1]).parent_path(), dizin_ / "tmp");
  for (const auto& e : fs::directory_iterator(dizin_ / "tmp")) {
    EXPECT_FALSE(e.path().filename().string().starts_with("zevrin-uyandirma-")) << e.path();
  }
}

TEST_F(UyandirmaUctanUca, NoMicrophoneEndsTheListener) {
  // No input file: the ALSA device cannot be opened.
  sahte::SahteKomutlar komutlar;
  komutlar.ekle("tanici", "echo zevrin");
  UyandirmaDinleyici d("zevrin", [] {}, komut_tanici({"tanici"}, sistem_ortami()));
  ASSERT_TRUE(d.basla().basladi);
  EXPECT_TRUE(bekle([&] { return !d.calisiyor() && ses::PortAudioKullanimi::sayi() == 0; }, 5s));
  EXPECT_EQ(komutlar.cagri_sayisi("tanici"), 0);
}

}  // namespace
}  // namespace ostrevo::masaustu

#endif  // __linux__
