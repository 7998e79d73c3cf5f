// The wake-word listener's own logic: folding, the match rule, and the listening thread driven by
// a scripted microphone and recogniser.
#include "app/masaustu/uyandirma.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include "app/ortak/gunluk.h"
#include "app/ortak/kodlama.h"
#include "tests/fakes/bekletici.h"

namespace ostrevo::masaustu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Parca = std::vector<std::uint8_t>;

using test::bekle;

// A whole chunk of silence with one sample set (the listener reads 32768 frames a chunk).
Parca parca(std::int16_t ornek = 0, std::size_t yer = 1000) {
  // 32768 frames of two bytes each make 65536 bytes, and zero-filled s16 samples are silence.
  Parca p(32768 * 2, 0);
  // The sample goes to byte 2 * yer, so the default 1000 fills bytes 2000 and 2001. yer must stay
  // at or below 32767, the last frame, or the copy runs past the buffer.
  std::memcpy(p.data() + 2 * yer, &ornek, 2);
  return p;
}

// The non-zero samples of a WAV file's frames, as (frame, value).
std::vector<std::pair<std::size_t, int>> ornekler(const std::string& wav) {
  std::vector<std::pair<std::size_t, int>> sonuc;
  // Starts after the 44-byte header, so a sample at byte 2044 is reported as frame (2044 - 44) / 2
  // = 1000. The i + 1 bound ignores an odd byte left at the end.
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
    std::int16_t o;
    std::memcpy(&o, wav.data() + i, 2);
    if (o != 0) sonuc.emplace_back((i - 44) / 2, o);
  }
  return sonuc;
}

std::string oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(Sadelestir, FoldsTurkishLettersCaseAccentsAndPunctuation) {
  // A run of punctuation gives one space, so "…?!" becomes a single one, while "a ! b" keeps its
  // own two spaces around the one made from the mark, three in all.
  const std::pair<const char*, const char*> tablo[] = {
      {"Zevrin'e bak", "zevrin e bak"},
      {"ŞİMŞEK", "simsek"},
      {"Çığ düştü, GÖĞÜS!", "cig dustu  gogus "},
      {"a ! b", "a   b"},          // spaces are neither collapsed nor trimmed
      {"  zevrin  ", "  zevrin  "},
      {"café ﬁ", "cafe fi"},       // accents dropped, compatibility forms decomposed
      {"Straße", "strasse"},       // full case folding
      {"…?!", " "},
      {"", ""},
  };
  for (auto [girdi, beklenen] : tablo) EXPECT_EQ(sadelestir(girdi), beklenen) << girdi;
}

// Lets a listener be built where only its folding and matching are tested; the empty text would
// match no wake word.
struct Tanimayan : Tanici {
  int yetki_durumu() override { return 3; }
  std::string tani(const fs::path&, const std::string&) override { return {}; }
};

TEST(Eslesti, WordAtAStartOrAfterASpaceWithOneOfTheEndings) {
  UyandirmaDinleyici d("Zevrin", [] {}, std::make_shared<Tanimayan>());
  EXPECT_EQ(d.sozcuk(), "zevrin");
  // After the word may come nothing, a separator, or one of the endings seen here (a, e, u, um).
  // The apostrophe in "Zevrin'e" folds to a space, and a line break separates words as a space
  // does.
  for (const char* m : {"zevrin", "Zevrin'e bak", "Zevrin, saat kaç?", "ZEVRİN", "zevrine bak", "zevrinum",
                        "zevrina", "zevrine", "zevrinu", "hey zevrin!", "tamam\nzevrin."}) {
    EXPECT_TRUE(d.eslesti(m)) << m;
  }
  // These fail because the ending is not in the set (ler, im), because something follows a valid
  // ending (um + a), or because the word starts inside another or is split.
  for (const char* m : {"zevrinler", "zevrinim", "benzevrin", "zevri n", "zevrinuma", ""}) {
    EXPECT_FALSE(d.eslesti(m)) << m;
  }

  // Folding alone keeps outer spaces, so the listener must also trim its word; otherwise "simsek"
  // without spaces around it could not match.
  UyandirmaDinleyici simsek("  ŞİMŞEK ", [] {}, std::make_shared<Tanimayan>());
  EXPECT_EQ(simsek.sozcuk(), "simsek");
  EXPECT_TRUE(simsek.eslesti("Şimşek"));
  EXPECT_TRUE(simsek.eslesti("simsek"));

  // Taken literally: nothing in the word acts as a pattern.
  UyandirmaDinleyici iki("hey zevrin", [] {}, std::make_shared<Tanimayan>());
  EXPECT_TRUE(iki.eslesti("Hey Zevrin!"));
  // The space inside a two-word wake phrase is part of it and has to be heard as well.
  EXPECT_FALSE(iki.eslesti("heyzevrin"));
}

TEST(Wav, StandardPcmHeaderThenTheFrames) {
  const Parca pcm = {1, 2, 3, 4};
  const std::string w = wav_icerigi(pcm);
  ASSERT_EQ(w.size(), 48u);
  EXPECT_EQ(w.substr(0, 4), "RIFF");
  EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(w.substr(36, 4), "data");
  // memcpy reads the header fields at any offset without alignment trouble; the values come out
  // right on a little-endian host, as WAV stores them.
  auto u32 = [&](std::size_t i) {
    std::uint32_t v;
    std::memcpy(&v, w.data() + i, 4);
    return v;
  };
  auto u16 = [&](std::size_t i) {
    std::uint16_t v;
    std::memcpy(&v, w.data() + i, 2);
    return v;
  };
  // The RIFF size leaves out its own first 8 bytes: 48 - 8 = 40.
  EXPECT_EQ(u32(4), 40u);
  EXPECT_EQ(u16(20), 1);      // PCM
  EXPECT_EQ(u16(22), 1);      // mono
  EXPECT_EQ(u32(24), 16000u);
  // Bytes per second: 16000 frames of 2 bytes each.
  EXPECT_EQ(u32(28), 32000u);
  EXPECT_EQ(u16(32), 2);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(u32(40), 4u);
  EXPECT_EQ(w.substr(44), std::string("\1\2\3\4", 4));
}

// A microphone that plays the given chunks block by block, then silence (or a failure).
struct SahteMikrofon : ParcaKaynagi {
  // Joins the chunks into one byte stream, so the listener may read in blocks smaller than a
  // chunk.
  explicit SahteMikrofon(std::vector<Parca> p, bool sonra_hata, std::shared_ptr<std::atomic<bool>> kapandi)
      : parcalar(std::move(p)), hata(sonra_hata), kapandi_(std::move(kapandi)) {
    for (auto& x : parcalar) veri.insert(veri.end(), x.begin(), x.end());
  }
  // The tests wait for this flag before they check callbacks, log lines and leftover files, so
  // they depend on the listener releasing its source after those are done.
  ~SahteMikrofon() override { *kapandi_ = true; }
  void blok_oku(std::span<std::uint8_t> hedef) override {
    if (konum >= veri.size()) {
      if (hata) throw std::runtime_error("aygıt gitti");
      std::fill(hedef.begin(), hedef.end(), 0);
      // The silence never ends, so without this pause the listening thread would spin at full
      // speed until it is stopped.
      std::this_thread::sleep_for(100us);
      return;
    }
    // Copies a full block without looking at how much is left, so the stream length must be a
    // multiple of the block size.
    std::memcpy(hedef.data(), veri.data() + konum, hedef.size());
    konum += hedef.size();
  }
  std::vector<Parca> parcalar;
  Parca veri;
  std::size_t konum = 0;
  bool hata;
  std::shared_ptr<std::atomic<bool>> kapandi_;
};

// Answers recognition calls in order; each answer may throw or wait for the test.
struct SahteTanici : Tanici {
  struct Cevap {
    std::string metin;
    bool firlat = false;
    // Shared because tani() copies the whole answer out of the list, and a plain future cannot be
    // copied. Left at its default it is not valid, which means no waiting.
    std::shared_future<void> bekle{};
  };
  std::vector<Cevap> cevaplar;
  int yetki = 3;
  std::mutex kilit;
  std::vector<fs::path> yollar;
  std::vector<std::string> dosyalar;  // the WAV files as they were during recognition
  std::atomic<int> cagri{0};

  int yetki_durumu() override { return yetki; }
  std::string tani(const fs::path& wav, const std::string& dil) override {
    EXPECT_EQ(dil, "tr-TR");
    Cevap c;
    {
      std::lock_guard k(kilit);
      yollar.push_back(wav);
      // Read during the call because the listener deletes the WAV once recognition is over.
      dosyalar.push_back(oku(wav));
      // Calls beyond the scripted answers get an empty text, which does not match.
      if (static_cast<std::size_t>(cagri) < cevaplar.size()) c = cevaplar[static_cast<std::size_t>(cagri)];
    }
    // Raised after the recording and before the wait, so a test that sees the count at 1 knows the
    // recognition is under way and still held.
    ++cagri;
    if (c.bekle.valid()) c.bekle.wait();
    if (c.firlat) throw std::runtime_error("tanıyıcı çöktü");
    return c.metin;
  }
};

class UyandirmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gecici_ = fs::temp_directory_path() / ("uyandirma_" + kodlama::uuid4());
    fs::create_directories(gecici_);
    // The runtime folder counts only when it is the user's alone.
    fs::permissions(gecici_, fs::perms::owner_all, fs::perm_options::replace);
    // An optional tells a variable that was unset from one set to an empty text, so TearDown can
    // restore either state.
    if (const char* t = std::getenv("XDG_RUNTIME_DIR")) eski_tmpdir_ = t;
    ::setenv("XDG_RUNTIME_DIR", gecici_.c_str(), 1);
    // Debug level is needed because the heard text is logged only there, and a test looks for it.
    gunluk_hedefleri({gunluk_}, spdlog::level::debug);
  }
  void TearDown() override {
    if (eski_tmpdir_) {
      ::setenv("XDG_RUNTIME_DIR", eski_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    // Detaches the ring buffer, so later tests do not go on logging into this fixture's sink.
    gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info);
    fs::remove_all(gecici_);
  }

  std::unique_ptr<UyandirmaDinleyici> dinleyici(std::vector<Parca> parcalar, bool sonra_hata = false) {
    // The source factory runs on the listening thread, not here. It copies the chunks for each
    // microphone, and it and the callback use the fixture through this, so the fixture must
    // outlive the thread's use of them.
    return std::make_unique<UyandirmaDinleyici>(
        "Zevrin", [this] { ++geri_cagri_; }, tanici_, "tr-TR",
        [this, parcalar = std::move(parcalar), sonra_hata]() -> std::unique_ptr<ParcaKaynagi> {
          ++acilan_;
          return std::make_unique<SahteMikrofon>(parcalar, sonra_hata, kapandi_);
        });
  }

  bool satir_var(const std::string& parca) const {
    for (auto& s : gunluk_->last_formatted()) {
      if (s.find(parca) != std::string::npos) return true;
    }
    return false;
  }

  bool gecici_bos() const { return fs::is_empty(gecici_); }

  fs::path gecici_;
  std::optional<std::string> eski_tmpdir_;
  std::shared_ptr<SahteTanici> tanici_ = std::make_shared<SahteTanici>();
  std::atomic<int> geri_cagri_{0};
  std::atomic<int> acilan_{0};
  // Shared ownership lets a microphone destroyed late on the listening thread still set the flag.
  std::shared_ptr<std::atomic<bool>> kapandi_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> gunluk_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(200);
};

TEST_F(UyandirmaTest, OnlyLoudChunksAreRecognisedAndTheFirstMatchCallsBackOnce) {
  tanici_->cevaplar = {{"merhaba dünya"}, {"Zevrin, saat kaç?"}, {"zevrin"}};
  // A chunk counts as loud when a sample's magnitude is above 250. So 0, 250 and -250 are skipped,
  // -251 gets the first answer (no match), 251 gets the second (a match), and 300 is never
  // recognised. Frame 32767 shows that the scan reaches the last sample.
  auto d = dinleyici({parca(0), parca(250), parca(-250), parca(-251), parca(251, 32767), parca(300)});
  EXPECT_EQ(d->basla().sebep, "tamam");
  // Checked without waiting, so this line has to be logged before basla() returns.
  EXPECT_TRUE(satir_var("Uyandırma dinleyicisi açık — sözcük: 'zevrin'"));
  ASSERT_TRUE(bekle([&] { return *kapandi_ == true; }));

  EXPECT_EQ(geri_cagri_, 1);
  EXPECT_FALSE(d->calisiyor());
  ASSERT_EQ(tanici_->cagri, 2);  // the silent chunks and the one after the match never got there
  for (const auto& w : tanici_->dosyalar) ASSERT_EQ(w.size(), 44u + 65536u);
  EXPECT_EQ(ornekler(tanici_->dosyalar[0]), (std::vector<std::pair<std::size_t, int>>{{1000, -251}}));
  EXPECT_EQ(ornekler(tanici_->dosyalar[1]), (std::vector<std::pair<std::size_t, int>>{{32767, 251}}));
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(tanici_->yollar[0].filename().string().rfind("zevrin-uyandirma-", 0), 0u);
  EXPECT_EQ(tanici_->yollar[0].extension(), ".wav");
  // In the private runtime folder, under a name nobody can take first.
  EXPECT_EQ(tanici_->yollar[0].parent_path(), gecici_);
  EXPECT_NE(tanici_->yollar[0], tanici_->yollar[1]);
  EXPECT_TRUE(gecici_bos());
  // What was said is the user's speech: at debug only.
  EXPECT_TRUE(satir_var("Uyandırma sözcüğü duyuldu."));
  EXPECT_TRUE(satir_var("Duyulan: 'Zevrin, saat kaç?'"));
  for (auto& satir : gunluk_->last_formatted()) {
    if (satir.find("saat kaç") != std::string::npos) EXPECT_NE(satir.find("DEBUG"), std::string::npos) << satir;
  }
}

TEST_F(UyandirmaTest, AFailedRecognitionLeavesNoFileAndListeningGoesOn) {
  // The first call throws and the second matches through the ending e, so the single callback
  // below proves that the thread survived the exception.
  tanici_->cevaplar = {{"", true}, {"zevrine bak"}};
  auto d = dinleyici({parca(1000), parca(1000)});
  ASSERT_TRUE(d->basla().basladi);
  EXPECT_EQ(d->basla().sebep, "zaten çalışıyor");
  ASSERT_TRUE(bekle([&] { return *kapandi_ == true; }));
  EXPECT_EQ(geri_cagri_, 1);
  EXPECT_TRUE(satir_var("Tanıma başarısız: tanıyıcı çöktü"));
  EXPECT_TRUE(gecici_bos());
}

TEST_F(UyandirmaTest, AStopDuringARecognitionThatMatchesGivesNoCallback) {
  std::promise<void> birak;
  tanici_->cevaplar = {{"zevrin", false, birak.get_future().share()}};
  auto d = dinleyici({parca(1000)});
  ASSERT_TRUE(d->basla().basladi);
  // Stopping earlier could end the thread before it recognises anything, and the test would then
  // prove nothing.
  ASSERT_TRUE(bekle([&] { return tanici_->cagri == 1; }));
  const auto once = std::chrono::steady_clock::now();
  d->durdur();
  EXPECT_LT(std::chrono::steady_clock::now() - once, 100ms);  // returns without waiting for the thread
  EXPECT_FALSE(d->calisiyor());
  // Lets the held call return its matching text after the stop; the listener has to check for a
  // stop again before it calls back.
  birak.set_value();
  ASSERT_TRUE(bekle([&] { return *kapandi_ == true; }));
  EXPECT_EQ(geri_cagri_, 0);
  EXPECT_TRUE(gecici_bos());
}

TEST_F(UyandirmaTest, DroppingARunningListenerStopsIt) {
  // With no chunks the microphone gives endless silence, so only dropping the listener can end the
  // thread.
  auto d = dinleyici({});
  ASSERT_TRUE(d->basla().basladi);
  d.reset();
  EXPECT_TRUE(bekle([&] { return *kapandi_ == true; }));
}

TEST_F(UyandirmaTest, RefusedStartsRunNothing) {
  tanici_->yetki = 0;
  auto d = dinleyici({parca(1000)});
  EXPECT_EQ(d->basla().sebep, "konusma_tanima_izni_yok");
  EXPECT_FALSE(d->calisiyor());
  // Permission is granted again so that the refusals below can come only from the empty word.
  // "!?…" folds to a space and is trimmed to nothing.
  tanici_->yetki = 3;
  for (const char* bos : {"", "  ", "!?…"}) {
    UyandirmaDinleyici b(bos, [] {}, tanici_, "tr-TR", [this] { ++acilan_; return std::unique_ptr<ParcaKaynagi>(); });
    const Baslama s = b.basla();
    EXPECT_FALSE(s.basladi);
    EXPECT_EQ(s.sebep, "uyandırma sözcüğü boş") << bos;
  }
  // Refusal comes before the microphone is opened: neither the missing permission nor an empty
  // word reached a factory.
  EXPECT_EQ(acilan_, 0);
}

TEST_F(UyandirmaTest, DeviceFailuresAndAFailingCallbackEndTheListenerWithTheirLogLines) {
  {
    UyandirmaDinleyici d("zevrin", [] {}, tanici_, "tr-TR",
                         []() -> std::unique_ptr<ParcaKaynagi> { throw std::runtime_error("Mikrofon bulunamadı."); });
    // The start still succeeds, because the source is opened later on the thread; the failure
    // shows only in the running state and the log.
    ASSERT_TRUE(d.basla().basladi);
    EXPECT_TRUE(bekle([&] { return !d.calisiyor(); }));
    // Waited for separately, since the running state may change before the line is logged.
    EXPECT_TRUE(bekle([&] { return satir_var("Uyandırma dinleyicisi durdu: Mikrofon bulunamadı."); }));
  }
  {
    auto d = dinleyici({parca(0)}, true);
    ASSERT_TRUE(d->basla().basladi);
    ASSERT_TRUE(bekle([&] { return *kapandi_ == true; }));
    EXPECT_FALSE(d->calisiyor());
    EXPECT_TRUE(satir_var("Mikrofon okunamadı: aygıt gitti"));
    EXPECT_EQ(tanici_->cagri, 0);
  }
  {
    *kapandi_ = false;
    // The blocks above made no recognition call, so the count is still 0 and this answer serves
    // the first one.
    tanici_->cevaplar = {{"zevrin"}};
    // The listener has to catch what the callback throws: an exception leaving a thread's function
    // would end the whole process.
    UyandirmaDinleyici d("zevrin", [] { throw std::runtime_error("uygulama kapandı"); }, tanici_, "tr-TR",
                         [this] { return std::make_unique<SahteMikrofon>(std::vector<Parca>{parca(900)}, false, kapandi_); });
    ASSERT_TRUE(d.basla().basladi);
    ASSERT_TRUE(bekle([&] { return *kapandi_ == true; }));
    EXPECT_FALSE(d.calisiyor());
    EXPECT_TRUE(satir_var("Uyandırma geri çağrısında hata: uygulama kapandı"));
  }
}

}  // namespace
}  // namespace ostrevo::masaustu
