// The local channel through real PortAudio: ALSA file devices stand in for the sound card, so the
// "microphone" plays a raw file and the "speaker" writes into another one.
#include "app/audio/yerel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <portaudio.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <thread>
#include <utility>

#include "app/ortak/gunluk.h"
#include "tests/fakes/yanki_yolu.h"
#include "tests/fakes/bekletici.h"
#include "tests/fakes/yollar.h"

// PortAudio probes JACK at start-up; with no server that prints noise and, after a crash, can
// hang on a stale lock. The executable's definition wins over libjack's inside libportaudio.
extern "C" void* jack_client_open(const char*, int, int* durum, ...) {
  if (durum) *durum = 0x11;  // JackFailure | JackServerFailed
  return nullptr;
}

namespace ostrevo::ses {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Parca = std::vector<std::uint8_t>;

Parca ornekler(const std::vector<std::int16_t>& degerler) {
  Parca p(degerler.size() * 2);
  std::memcpy(p.data(), degerler.data(), p.size());
  return p;
}

// A ramp whose every sample differs from its neighbours, so a lost, doubled or shifted byte shows.
Parca rampa(std::size_t kare, int baslangic = 0) {
  std::vector<std::int16_t> d(kare);
  for (std::size_t i = 0; i < kare; ++i) d[i] = static_cast<std::int16_t>((baslangic + i) * 37 + 11);
  return ornekler(d);
}

Parca sabit(std::size_t kare, std::int16_t deger) { return ornekler(std::vector<std::int16_t>(kare, deger)); }

// Samples as runs of (value, count): a whole chunk of one marker value is one run.
std::vector<std::pair<int, std::size_t>> diziler(const Parca& pcm) {
  std::vector<std::pair<int, std::size_t>> sonuc;
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    std::int16_t o;
    std::memcpy(&o, pcm.data() + i, 2);
    if (!sonuc.empty() && sonuc.back().first == o) {
      ++sonuc.back().second;
    } else {
      sonuc.emplace_back(o, 1);
    }
  }
  return sonuc;
}

Parca dosya_oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  return Parca(std::istreambuf_iterator<char>(f), {});
}

void dosya_yaz(const fs::path& yol, const Parca& veri) {
  std::ofstream(yol, std::ios::binary).write(reinterpret_cast<const char*>(veri.data()), veri.size());
}

using test::bekle;

// Everything written into a pipe, read on a thread of its own until stopped.
class BoruOkuyucu {
 public:
  explicit BoruOkuyucu(int fd) : fd_(fd), is_([this] { oku(); }) {}
  ~BoruOkuyucu() { bitir(); }
  Parca bitir() {
    if (is_.joinable()) {
      dur_ = true;
      is_.join();
    }
    return veri_;
  }

 private:
  void oku() {
    char tampon[4096];
    for (;;) {
      const bool son = dur_;
      ssize_t n;
      while ((n = ::read(fd_, tampon, sizeof tampon)) > 0) veri_.insert(veri_.end(), tampon, tampon + n);
      if (son) return;
      std::this_thread::sleep_for(1ms);
    }
  }
  int fd_;
  std::atomic<bool> dur_{false};
  Parca veri_;
  std::thread is_;
};

class YerelSesTest : public ::testing::Test {
 protected:
  static inline fs::path dizin;

  static void SetUpTestSuite() {
    char sablon[] = "/tmp/yerel_ses_XXXXXX";
    ASSERT_NE(::mkdtemp(sablon), nullptr);
    dizin = sablon;
    const std::string mikrofon_pcm =
        "{ type file slave.pcm { type null } infile \"" + mikrofon().string() + "\" file \"/dev/null\" }";
    const std::string hoparlor_pcm = "{ type file slave.pcm { type null } file \"" +
                                     (dizin / "out" / "speaker_%r_%c_%f.raw").string() +
                                     "\" format \"raw\" perm 0644 }";
    std::ofstream(dizin / "asound.conf") << "pcm.!default { type asym capture.pcm " << mikrofon_pcm
                                         << " playback.pcm " << hoparlor_pcm << " }\n";
    // A card that does not exist in place of the speaker.
    std::ofstream(dizin / "hoparlorsuz.conf") << "pcm.!default { type asym capture.pcm " << mikrofon_pcm
                                              << " playback.pcm \"hw:99\" }\n";
    ayar_sec("asound.conf");
  }

  // Read when PortAudio initialises, which happens afresh in every test.
  static void ayar_sec(const std::string& ad) { ::setenv("ALSA_CONFIG_PATH", (dizin / ad).c_str(), 1); }

  static void TearDownTestSuite() { fs::remove_all(dizin); }

  void SetUp() override {
    // A channel closed by the previous test may still be releasing the device in the background.
    ASSERT_TRUE(bekle([] { return PortAudioKullanimi::sayi() == 0; }, 5s));
    fs::remove(mikrofon());
    fs::remove_all(dizin / "out");
    fs::create_directory(dizin / "out");
    gunluk_hedefleri({gunluk_}, spdlog::level::debug);
  }

  void TearDown() override {
    ayar_sec("asound.conf");
    gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info);
  }

  static fs::path mikrofon() { return dizin / "mic.raw"; }
  static fs::path hoparlor() { return dizin / "out" / "speaker_24000_1_S16_LE.raw"; }

  // The microphone file plays `veri` and then 2 s of silence (past its end the device repeats
  // its last buffer).
  static void mikrofon_yaz(Parca veri) {
    veri.resize(veri.size() + YerelSes::MIKROFON_HZ * 2 * 2, 0);
    dosya_yaz(mikrofon(), veri);
  }

  // A named pipe in place of a file; the test keeps it open so that opening it never waits for
  // the other end, and nothing reaches the reader but what the test writes or reads.
  static int boru(const fs::path& yol) {
    EXPECT_EQ(::mkfifo(yol.c_str(), 0644), 0);
    return ::open(yol.c_str(), O_RDWR | O_NONBLOCK);
  }

  // Nobody reads the pipe yet and the device blocks in its write: the pipe holds all it can.
  static bool boru_dolu(int fd) {
    int icinde = 0;
    return ::ioctl(fd, FIONREAD, &icinde) == 0 && icinde >= ::fcntl(fd, F_GETPIPE_SZ);
  }

  template <typename T>
  T calistir(asio::awaitable<T> is, std::chrono::milliseconds sinir = 5s) {
    return bitmesini_bekle(asio::co_spawn(ioc_, std::move(is), asio::use_future), sinir);
  }

  template <typename T>
  T bitmesini_bekle(std::future<T> sonuc, std::chrono::milliseconds sinir = 5s) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    while (sonuc.wait_for(0s) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > son) throw std::runtime_error("zaman aşımı");
      ioc_.restart();
      if (ioc_.run_for(2ms) == 0) std::this_thread::sleep_for(1ms);
    }
    return sonuc.get();
  }

  void donguyu_calistir(std::chrono::milliseconds sure) {
    ioc_.restart();
    ioc_.run_for(sure);
  }

  static bool bosta(const YerelSes& ses) { return ses.kuyruktaki() == 0 && !ses.caliyor(); }

  // Drains the stuck speaker pipe until the channel is idle, closes the channel and returns
  // everything that was played.
  Parca calinani_topla(YerelSes& ses, int boru_ucu) {
    BoruOkuyucu okuyucu(boru_ucu);
    EXPECT_TRUE(bekle([&] { return bosta(ses); }, 5s));
    calistir(ses.kapat());
    EXPECT_TRUE(bekle([] { return PortAudioKullanimi::sayi() == 0; }, 2s));
    Parca calinan = okuyucu.bitir();
    ::close(boru_ucu);
    return calinan;
  }

  // Makes the playback thread block in its write: the speaker is a pipe nobody reads, and chunks
  // of value 1 go in until one is still being written after 200 ms. Returns how many went in.
  std::size_t hoparlor_tika(YerelSes& ses) {
    for (std::size_t n = 1; n <= 1000; ++n) {
      calistir(ses.gonder(sabit(YerelSes::KARE, 1)));
      if (!bekle([&] { return bosta(ses); }, 200ms)) return n;
    }
    ADD_FAILURE() << "hoparlör borusu hiç dolmadı";
    return 0;
  }

  // The latency line the channel logs when it closes (shown, for the figures), or "".
  std::string gecikme_satiri() const {
    for (auto& satir : gunluk_->last_formatted()) {
      if (satir.find("Yerel ses gecikmesi: ") == std::string::npos) continue;
      std::printf("%s\n", satir.c_str());
      return satir;
    }
    return "";
  }

  std::vector<std::string> uyarilar() const {
    std::vector<std::string> sonuc;
    for (auto& satir : gunluk_->last_formatted()) {
      if (satir.find("WARNING") != std::string::npos) sonuc.push_back(satir);
    }
    return sonuc;
  }

  asio::io_context ioc_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> gunluk_ =
      std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(100);
};

TEST_F(YerelSesTest, MicrophoneBytesArriveExactlyInFullChunks) {
  const Parca konusma = rampa(3 * YerelSes::KARE + 500);
  mikrofon_yaz(konusma);

  // Echo cancellation off (headphones): the device's bytes pass untouched.
  std::unique_ptr<YerelSes> ses = calistir(YerelSes::ac(false));
  EXPECT_EQ(ses->kaynak(), "yerel");
  Parca alinan;
  for (int i = 0; i < 4; ++i) {
    auto parca = calistir(ses->al());
    ASSERT_TRUE(parca);
    EXPECT_EQ(parca->size(), 2 * YerelSes::KARE);
    alinan.insert(alinan.end(), parca->begin(), parca->end());
  }
  EXPECT_EQ(Parca(alinan.begin(), alinan.begin() + konusma.size()), konusma);
  EXPECT_EQ(Parca(alinan.begin() + konusma.size(), alinan.end()), Parca(alinan.size() - konusma.size(), 0));

  calistir(ses->kapat());
  EXPECT_NE(gecikme_satiri().find("mikrofon tamponundan oturuma p50"), std::string::npos);
  EXPECT_TRUE(ses->kapali());
  EXPECT_FALSE(calistir(ses->al()));
  calistir(ses->kapat());
  calistir(ses->temizle());
  EXPECT_TRUE(bekle([] { return PortAudioKullanimi::sayi() == 0; }, 2s));
  EXPECT_TRUE(uyarilar().empty());
}

// By default what the speaker plays is taken out of what the microphone hears. The devices here
// are not paced, so the speaker plays first and the microphone is read after: each played frame
// waits in the canceller for its microphone frame, the way a real device keeps them in step.
TEST_F(YerelSesTest, EchoOfWhatWasPlayedIsCancelledAndTheUserStillHeard) {
  const auto veri = fs::path(ostrevo::test::test_veri_dizini()) / "ses";
  const test::Ornekler asistan = test::ham_oku(veri / "asistan_24k.raw");
  const test::Ornekler kullanici = test::ham_oku(veri / "kullanici_16k.raw");
  // Less than the second of played audio the canceller keeps waiting.
  const test::Ornekler calinan(asistan.begin(), asistan.begin() + 9 * YerelSes::HOPARLOR_HZ / 10);
  test::Ornekler mikrofon = test::yanki(calinan, 40, 0.5);
  const std::size_t yanki_boyu = mikrofon.size();
  mikrofon.resize(yanki_boyu + YerelSes::MIKROFON_HZ / 4, 0);
  mikrofon.insert(mikrofon.end(), kullanici.begin(), kullanici.end());
  test::gurultu_ekle(mikrofon);
  mikrofon_yaz(test::baytlar(mikrofon));

  std::unique_ptr<YerelSes> ses = calistir(YerelSes::ac());
  calistir(ses->gonder(test::baytlar(calinan)));
  ASSERT_TRUE(bekle([&] { return bosta(*ses); }, 5s));
  test::Ornekler alinan;
  while (alinan.size() < mikrofon.size()) {
    auto parca = calistir(ses->al());
    ASSERT_TRUE(parca);
    ASSERT_EQ(parca->size(), 2 * YerelSes::KARE);
    alinan.resize(alinan.size() + YerelSes::KARE);
    std::memcpy(alinan.data() + alinan.size() - YerelSes::KARE, parca->data(), parca->size());
  }
  calistir(ses->kapat());

  const double azalma = test::db_fark(std::span(mikrofon).first(yanki_boyu), std::span(alinan).first(yanki_boyu));
  std::printf("kanalda yankı azalması (ilk 0,9 s): %.1f dB\n", azalma);
  EXPECT_GE(azalma, 10.0);
  // The user's words come through, a few milliseconds late.
  const std::size_t bas = mikrofon.size() - kullanici.size();
  EXPECT_GE(test::kaydirarak_korelasyon(alinan, bas, kullanici), 0.9);
  EXPECT_TRUE(uyarilar().empty());
}

TEST_F(YerelSesTest, PlayedBytesLandInSpeakerFile) {
  mikrofon_yaz({});
  YerelSes ses;
  // Shorter and longer than one device buffer, an empty chunk (ignored) and a stray odd byte
  // (dropped without shifting what follows).
  Parca tek = rampa(100, 7000);
  tek.push_back(0x55);
  const std::vector<Parca> parcalar = {rampa(300), rampa(2500, 1000), {}, tek, rampa(YerelSes::KARE, 5000)};
  Parca beklenen;
  for (const Parca& p : parcalar) {
    beklenen.insert(beklenen.end(), p.begin(), p.begin() + p.size() / 2 * 2);
    calistir(ses.gonder(p));
  }
  ASSERT_TRUE(bekle([&] { return bosta(ses); }, 5s));
  calistir(ses.kapat());
  ASSERT_TRUE(bekle([] { return PortAudioKullanimi::sayi() == 0; }, 2s));
  EXPECT_EQ(dosya_oku(hoparlor()), beklenen);

  calistir(ses.gonder(rampa(10)));
  EXPECT_EQ(ses.kuyruktaki(), 0u);
  EXPECT_TRUE(uyarilar().empty());
}

TEST_F(YerelSesTest, FullQueueDropsOldestAndKeepsNewest) {
  mikrofon_yaz({});
  const int boru_ucu = boru(hoparlor());
  ASSERT_GE(boru_ucu, 0);
  YerelSes ses;
  const std::size_t dolgu = hoparlor_tika(ses);
  ASSERT_GT(dolgu, 0u);

  for (int i = 0; i < 250; ++i) calistir(ses.gonder(sabit(YerelSes::KARE, static_cast<std::int16_t>(1000 + i))));
  EXPECT_EQ(ses.kuyruktaki(), YerelSes::KUYRUK_SINIRI);

  const Parca calinan = calinani_topla(ses, boru_ucu);

  std::vector<std::pair<int, std::size_t>> beklenen = {{1, dolgu * YerelSes::KARE}};
  for (int i = 50; i < 250; ++i) beklenen.emplace_back(1000 + i, YerelSes::KARE);
  EXPECT_EQ(diziler(calinan), beklenen);
}

TEST_F(YerelSesTest, ClearDropsQueuedSpeechAndLaterChunksStillPlay) {
  mikrofon_yaz({});
  const int boru_ucu = boru(hoparlor());
  ASSERT_GE(boru_ucu, 0);
  YerelSes ses;
  const std::size_t dolgu = hoparlor_tika(ses);
  ASSERT_GT(dolgu, 0u);
  for (int i = 0; i < 20; ++i) calistir(ses.gonder(sabit(YerelSes::KARE, static_cast<std::int16_t>(1000 + i))));

  calistir(ses.temizle());
  EXPECT_EQ(ses.kuyruktaki(), 0u);
  calistir(ses.gonder(sabit(YerelSes::KARE, 2000)));

  const Parca calinan = calinani_topla(ses, boru_ucu);

  // The slice being written when the queue was cleared plays to its end.
  const std::vector<std::pair<int, std::size_t>> beklenen = {{1, dolgu * YerelSes::KARE}, {2000, YerelSes::KARE}};
  EXPECT_EQ(diziler(calinan), beklenen);
}

// A long answer arrives as one chunk: clearing must not leave the rest of it to play.
TEST_F(YerelSesTest, ClearStopsTheChunkInHandAtItsNextSlice) {
  mikrofon_yaz({});
  const int boru_ucu = boru(hoparlor());
  ASSERT_GE(boru_ucu, 0);
  YerelSes ses;
  constexpr std::size_t dilim = 400;  // far more than the pipe and the device take
  calistir(ses.gonder(sabit(dilim * YerelSes::KARE, 1500)));
  ASSERT_TRUE(bekle([&] { return ses.caliyor() && ses.kuyruktaki() == 0; }, 2s));
  // The writer is stuck in the middle of the chunk once the pipe is full: what the test means,
  // whatever the machine's load (a fixed wait let a busy machine clear before any of it went out).
  ASSERT_TRUE(bekle([&] { return boru_dolu(boru_ucu); }, 5s));

  calistir(ses.temizle());
  calistir(ses.gonder(sabit(YerelSes::KARE, 2000)));
  const Parca calinan = calinani_topla(ses, boru_ucu);

  const auto d = diziler(calinan);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].first, 1500);
  EXPECT_LT(d[0].second, dilim * YerelSes::KARE);
  EXPECT_EQ(d[1], (std::pair<int, std::size_t>{2000, YerelSes::KARE}));
  // The channel reports its latencies when it closes.
  EXPECT_NE(gecikme_satiri(), "");
}

// A read or write stuck in the device must neither hold kapat() nor have its stream closed under
// it; once it returns, the streams are closed and PortAudio released.
TEST_F(YerelSesTest, CloseReturnsPromptlyWhileReadAndWriteAreStuck) {
  const int mikrofon_ucu = boru(mikrofon());
  const int hoparlor_ucu = boru(hoparlor());
  ASSERT_GE(mikrofon_ucu, 0);
  ASSERT_GE(hoparlor_ucu, 0);
  YerelSes ses;
  ASSERT_GT(hoparlor_tika(ses), 0u);
  calistir(ses.gonder(sabit(YerelSes::KARE, 3000)));
  auto okuma = asio::co_spawn(ioc_, ses.al(), asio::use_future);
  donguyu_calistir(100ms);
  ASSERT_NE(okuma.wait_for(0s), std::future_status::ready);

  const auto once = std::chrono::steady_clock::now();
  calistir(ses.kapat());
  EXPECT_LT(std::chrono::steady_clock::now() - once, 1s);
  EXPECT_EQ(PortAudioKullanimi::sayi(), 1);

  const Parca veri = rampa(YerelSes::KARE);
  ASSERT_EQ(::write(mikrofon_ucu, veri.data(), veri.size()), static_cast<ssize_t>(veri.size()));
  EXPECT_FALSE(bitmesini_bekle(std::move(okuma)));
  BoruOkuyucu okuyucu(hoparlor_ucu);
  EXPECT_TRUE(bekle([] { return PortAudioKullanimi::sayi() == 0; }, 5s));
  const Parca calinan = okuyucu.bitir();
  ::close(mikrofon_ucu);
  ::close(hoparlor_ucu);

  // What was queued behind the stuck write is not played after closing.
  for (auto& [deger, sayi] : diziler(calinan)) EXPECT_EQ(deger, 1);
  EXPECT_TRUE(uyarilar().empty());
}

TEST_F(YerelSesTest, OpeningFailsWithTurkishErrorAndReleasesWhatItOpened) {
  struct Durum {
    const char* ad;
    std::function<void()> hazirla;
    std::string ileti;
  };
  const std::vector<Durum> tablo = {
      {"mikrofon dosyası yok", [] {}, "Mikrofon bulunamadı."},
      // The microphone opens first, then there is no speaker.
      {"hoparlör yok", [] { mikrofon_yaz({}); ayar_sec("hoparlorsuz.conf"); }, "Hoparlör bulunamadı."},
  };
  for (const Durum& d : tablo) {
    SCOPED_TRACE(d.ad);
    fs::remove(mikrofon());
    d.hazirla();
    try {
      YerelSes ses;
      ADD_FAILURE() << "açıldı";
    } catch (const SesAygitiHatasi& e) {
      EXPECT_EQ(e.what(), d.ileti);
      EXPECT_NE(e.kod(), 0);
    }
    EXPECT_EQ(PortAudioKullanimi::sayi(), 0);
  }
}

TEST_F(YerelSesTest, PortAudioStaysUpWhileAnyHolderLives) {
  mikrofon_yaz({});
  {
    PortAudioKullanimi dinleyici;  // say, the wake-word listener
    {
      YerelSes ses;
      EXPECT_EQ(PortAudioKullanimi::sayi(), 2);
      calistir(ses.kapat());
    }
    ASSERT_TRUE(bekle([] { return PortAudioKullanimi::sayi() == 1; }, 2s));
    std::lock_guard kilit(portaudio_kilidi());
    EXPECT_GT(Pa_GetDeviceCount(), 0);
  }
  EXPECT_EQ(PortAudioKullanimi::sayi(), 0);

  // Start-up and shut-down from several threads at once.
  std::atomic<int> hatalar{0};
  std::vector<std::thread> isler;
  for (int t = 0; t < 4; ++t) {
    isler.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        PortAudioKullanimi pa;
        std::lock_guard kilit(portaudio_kilidi());
        if (Pa_GetDeviceCount() <= 0) ++hatalar;
      }
    });
  }
  for (auto& is : isler) is.join();
  EXPECT_EQ(hatalar, 0);
  EXPECT_EQ(PortAudioKullanimi::sayi(), 0);
}

}  // namespace
}  // namespace ostrevo::ses
