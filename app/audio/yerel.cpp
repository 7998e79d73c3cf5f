#include "app/audio/yerel.h"

#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "app/audio/yanki.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/istatistik.h"
#include "app/ortak/metin.h"

namespace ostrevo::ses {
namespace {

namespace asio = boost::asio;
using Parca = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

spdlog::logger& gunluk() { return log("audio.yerel"); }

using Saat = std::chrono::steady_clock;

// A chunk taken for playback: how long it waited in the queue, and the clearing it belongs to.
struct Elde {
  Parca parca;
  Saat::duration bekleme;
  std::uint64_t nesil;
};

// First-in first-out chunks for the playback thread. The producer never waits: when the queue is
// full the oldest chunk goes.
class CalmaKuyrugu {
 public:
  explicit CalmaKuyrugu(std::size_t sinir) : sinir_(sinir) {}

  void koy(Parca parca) {
    {
      std::lock_guard kilit(kilit_);
      if (kapali_) return;
      if (ogeler_.size() >= sinir_) ogeler_.pop_front();
      ogeler_.emplace_back(std::move(parca), Saat::now());
    }
    sinyal_.notify_one();
  }

  // Drops what is queued and wakes the consumer at once, for good (it need not wait out its
  // time-out to see the channel closed).
  void kapat() {
    {
      std::lock_guard kilit(kilit_);
      kapali_ = true;
      ogeler_.clear();
    }
    sinyal_.notify_all();
  }

  // Drops what is queued; the chunk in hand stops at its next slice (see nesil()).
  void bosalt() {
    std::lock_guard kilit(kilit_);
    ogeler_.clear();
    ++nesil_;
  }

  // The next chunk within `sure`, nothing on time-out or once closed. The chunk counts as in hand
  // (elde) until birak().
  std::optional<Elde> al(std::chrono::milliseconds sure) {
    std::unique_lock kilit(kilit_);
    if (!sinyal_.wait_for(kilit, sure, [&] { return kapali_ || !ogeler_.empty(); }) || kapali_) return std::nullopt;
    auto [parca, geldi] = std::move(ogeler_.front());
    ogeler_.pop_front();
    elde_ = true;
    return Elde{std::move(parca), Saat::now() - geldi, nesil_};
  }

  void birak() {
    std::lock_guard kilit(kilit_);
    elde_ = false;
  }

  std::size_t boyut() const {
    std::lock_guard kilit(kilit_);
    return ogeler_.size();
  }

  bool elde() const {
    std::lock_guard kilit(kilit_);
    return elde_;
  }

  // Changes at every bosalt(): a chunk taken under an older value is no longer wanted.
  std::uint64_t nesil() const {
    std::lock_guard kilit(kilit_);
    return nesil_;
  }

 private:
  const std::size_t sinir_;
  mutable std::mutex kilit_;
  std::condition_variable sinyal_;
  std::deque<std::pair<Parca, Saat::time_point>> ogeler_;
  bool elde_ = false;
  bool kapali_ = false;
  std::uint64_t nesil_ = 0;
};

// Latencies of one channel, for the line it logs when it closes. Bounded: a long conversation
// keeps its first hour or so of chunks.
class Gecikmeler {
 public:
  void ekle(Saat::duration d) {
    std::lock_guard kilit(kilit_);
    if (ms_.size() < SINIR) ms_.push_back(std::chrono::duration<double, std::milli>(d).count());
  }
  std::vector<double> degerler() const {
    std::lock_guard kilit(kilit_);
    return ms_;
  }

 private:
  static constexpr std::size_t SINIR = 100000;
  mutable std::mutex kilit_;
  std::vector<double> ms_;
};

std::string ozet(const std::vector<double>& ms) {
  if (ms.empty()) return "ölçüm yok";
  return istatistik::p50_p95(ms, 2);
}

struct Okuma {
  std::optional<Parca> veri;
  std::string hata;  // empty when the read worked or the channel was closed
  Saat::time_point okundu{};
};

PaStream* akis_ac(bool mikrofon) {
  const std::string ad = mikrofon ? "Mikrofon" : "Hoparlör";
  std::lock_guard kilit(portaudio_kilidi());
  PaDeviceIndex aygit = mikrofon ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
  if (aygit == paNoDevice) throw SesAygitiHatasi(ad + " bulunamadı.", paDeviceUnavailable);
  const PaDeviceInfo* bilgi = Pa_GetDeviceInfo(aygit);
  PaStreamParameters ayar{};
  ayar.device = aygit;
  ayar.channelCount = 1;
  ayar.sampleFormat = paInt16;
  // Low latency on the speaker keeps what temizle() cannot take back small.
  ayar.suggestedLatency = !bilgi ? 0.05 : mikrofon ? bilgi->defaultLowInputLatency : bilgi->defaultLowOutputLatency;
  PaStream* akis = nullptr;
  PaError hata = Pa_OpenStream(&akis, mikrofon ? &ayar : nullptr, mikrofon ? nullptr : &ayar,
                               mikrofon ? YerelSes::MIKROFON_HZ : YerelSes::HOPARLOR_HZ, YerelSes::KARE,
                               paClipOff, nullptr, nullptr);
  if (hata != paNoError) throw SesAygitiHatasi(ad + " açılamadı: " + portaudio_hatasi(hata), hata);
  hata = Pa_StartStream(akis);
  if (hata != paNoError) {
    Pa_CloseStream(akis);
    throw SesAygitiHatasi(ad + " açılamadı: " + portaudio_hatasi(hata), hata);
  }
  return akis;
}

}  // namespace

// Everything the worker and playback threads touch. They hold it by shared pointer, so a read or
// write still in flight after kapat() never sees freed memory; each stream's lock is held for
// the device call and for closing it, so a stream is never stopped or closed under a read or write.
struct YerelSes::Durum {
  std::optional<PortAudioKullanimi> portaudio;
  std::mutex giris_kilidi;
  PaStream* giris = nullptr;
  std::mutex cikis_kilidi;
  PaStream* cikis = nullptr;
  CalmaKuyrugu kuyruk{KUYRUK_SINIRI};
  Gecikmeler mikrofon;  // a read buffer's way to the session (which sends it on at once)
  Gecikmeler hoparlor;  // a received chunk's way to the speaker: queue plus device buffer
  Saat::duration aygit_gecikmesi{};
  std::atomic<bool> kapali{false};
  std::atomic<bool> serbest{false};  // streams closed and PortAudio released
  // Fed by the playback thread, used by the microphone read (one at a time, under giris_kilidi).
  std::unique_ptr<YankiGiderici> yanki;

  ~Durum() { akislari_kapat(); }

  void ac(bool yanki_giderme) {
    portaudio.emplace();
    giris = akis_ac(true);
    cikis = akis_ac(false);
    if (const PaStreamInfo* bilgi = Pa_GetStreamInfo(cikis)) {
      aygit_gecikmesi = std::chrono::duration_cast<Saat::duration>(std::chrono::duration<double>(bilgi->outputLatency));
    }
    if (yanki_giderme) yanki_giderici_kur();
  }

  // Played audio reaches the canceller as the device takes it, and each microphone frame is paired
  // with the next played one: the echo then trails its reference by what the microphone side
  // holds, the device's input latency plus one read.
  void yanki_giderici_kur() {
    double giris_gecikmesi = 0;
    if (const PaStreamInfo* bilgi = Pa_GetStreamInfo(giris)) giris_gecikmesi = bilgi->inputLatency;
    const int tahmin_ms = static_cast<int>(std::lround(1000.0 * giris_gecikmesi)) +
                          static_cast<int>(KARE * 1000 / MIKROFON_HZ);
    try {
      yanki = std::make_unique<YankiGiderici>(tahmin_ms);
      gunluk().info("Yankı giderme açık (gecikme tahmini {} ms).", tahmin_ms);
    } catch (const std::exception& e) {
      // The channel still works; the user hears about it in the log only.
      gunluk().warn("{} Mikrofon sesi olduğu gibi gidiyor.", metin::gunluk_icin(e.what()));
    }
  }

  void gecikmeleri_yaz() const {
    const auto h = hoparlor.degerler();
    if (h.empty() && mikrofon.degerler().empty()) return;
    gunluk().info("Yerel ses gecikmesi: mikrofon tamponundan oturuma {}; gelen sesten hoparlöre {} ({} parça, "
                  "aygıt gecikmesi {:.0f} ms dahil)",
                  ozet(mikrofon.degerler()), ozet(h), h.size(),
                  std::chrono::duration<double, std::milli>(aygit_gecikmesi).count());
  }

  Okuma oku() {
    Parca tampon(KARE * 2);
    std::lock_guard kilit(giris_kilidi);
    if (kapali || !giris) return {};
    PaError hata = Pa_ReadStream(giris, tampon.data(), KARE);
    // After an overflow the buffer is still full; the frames lost to it are simply missing.
    if (hata != paNoError && hata != paInputOverflowed) return {std::nullopt, portaudio_hatasi(hata)};
    if (kapali) return {};
    if (yanki) yanki->isle(tampon);
    return {std::move(tampon), {}, Saat::now()};
  }

  // Writes in device-buffer slices so that closing or clearing stops playback within one slice
  // instead of at the end of a long chunk. An empty result: written, or stopped.
  std::string yaz(const Parca& pcm, std::uint64_t nesil) {
    const std::size_t kareler = pcm.size() / 2;
    for (std::size_t i = 0; i < kareler;) {
      if (kapali || kuyruk.nesil() != nesil) return {};
      const unsigned long n = std::min<std::size_t>(KARE, kareler - i);
      std::lock_guard kilit(cikis_kilidi);
      if (!cikis) return {};
      PaError hata = Pa_WriteStream(cikis, pcm.data() + 2 * i, n);
      // An underflow only says the device ran dry before this write; the frames were taken.
      if (hata != paNoError && hata != paOutputUnderflowed) return portaudio_hatasi(hata);
      if (yanki) yanki->calinan(std::span(pcm).subspan(2 * i, 2 * n), HOPARLOR_HZ);
      i += n;
    }
    return {};
  }

  // The playback thread: the queue's only consumer.
  void cal() {
    while (!kapali) {
      std::optional<Elde> elde = kuyruk.al(200ms);
      if (!elde) continue;
      // What the device holds ahead of this chunk is heard before it, too.
      hoparlor.ekle(elde->bekleme + aygit_gecikmesi);
      std::string hata = yaz(elde->parca, elde->nesil);
      kuyruk.birak();
      if (!hata.empty()) {
        if (!kapali) gunluk().warn("Hoparlöre yazılamadı: {}", hata);
        break;
      }
    }
  }

  void akislari_kapat() {
    PaStream* g = nullptr;
    PaStream* c = nullptr;
    {
      std::lock_guard kilit(giris_kilidi);
      g = std::exchange(giris, nullptr);
      if (g) Pa_AbortStream(g);
    }
    {
      std::lock_guard kilit(cikis_kilidi);
      c = std::exchange(cikis, nullptr);
      if (c) Pa_AbortStream(c);
    }
    {
      std::lock_guard kilit(portaudio_kilidi());
      if (g) Pa_CloseStream(g);
      if (c) Pa_CloseStream(c);
    }
    portaudio.reset();
    serbest = true;
  }
};

YerelSes::YerelSes(bool yanki_giderme) : durum_(std::make_shared<Durum>()) {
  durum_->ac(yanki_giderme);
  // Detached: a channel nobody closed must not keep the process alive at exit.
  std::thread([d = durum_] {
    try {
      d->cal();
    } catch (const std::exception& e) {
      gunluk().error("Hoparlör iş parçacığı bitti: {}", metin::gunluk_icin(e.what()));
    }
  }).detach();
}

asio::awaitable<std::unique_ptr<YerelSes>> YerelSes::ac(bool yanki_giderme) {
  auto olustur = [yanki_giderme] { return std::make_unique<YerelSes>(yanki_giderme); };
  co_return co_await havuzda(std::move(olustur));
}

YerelSes::~YerelSes() { kapatmaya_basla(); }

void YerelSes::kapatmaya_basla() {
  auto d = durum_;
  if (d->kapali.exchange(true)) return;
  d->kuyruk.kapat();
  d->gecikmeleri_yaz();
  // Closing waits for a read or write in flight, so it runs off the loop.
  asio::post(isci_havuzu(), [d] { d->akislari_kapat(); });
}

asio::awaitable<std::optional<Parca>> YerelSes::al() {
  auto d = durum_;
  if (d->kapali) co_return std::nullopt;
  auto oku = [d] { return d->oku(); };
  Okuma okuma = co_await havuzda(std::move(oku));
  if (okuma.veri) d->mikrofon.ekle(Saat::now() - okuma.okundu);
  if (!okuma.hata.empty() && !d->kapali) gunluk().warn("Mikrofon okunamadı: {}", okuma.hata);
  co_return std::move(okuma.veri);
}

asio::awaitable<void> YerelSes::gonder(std::vector<std::uint8_t> pcm) {
  if (!durum_->kapali && !pcm.empty()) durum_->kuyruk.koy(std::move(pcm));
  co_return;
}

asio::awaitable<void> YerelSes::temizle() {
  if (!durum_->kapali) durum_->kuyruk.bosalt();
  co_return;
}

asio::awaitable<void> YerelSes::kapat() {
  auto d = durum_;
  if (d->kapali) co_return;
  kapatmaya_basla();
  // Usually the device is free by the time kapat() returns; a read or write that is stuck must not
  // hold the session's closing steps, so the wait is bounded and polled on the loop's own timer.
  try {
    asio::steady_timer saat(co_await asio::this_coro::executor);
    const auto son = std::chrono::steady_clock::now() + KAPANIS_BEKLEMESI;
    while (!d->serbest && std::chrono::steady_clock::now() < son) {
      saat.expires_after(2ms);
      boost::system::error_code hata;
      co_await saat.async_wait(asio::redirect_error(asio::use_awaitable, hata));
      if (hata) break;
    }
  } catch (const boost::system::system_error&) {
    // Cancelled: the closing goes on in the background.
  }
}

bool YerelSes::kapali() const { return durum_->kapali; }
std::size_t YerelSes::kuyruktaki() const { return durum_->kuyruk.boyut(); }
bool YerelSes::caliyor() const { return durum_->kuyruk.elde(); }

}  // namespace ostrevo::ses
