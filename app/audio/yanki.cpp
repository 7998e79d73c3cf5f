#include "app/audio/yanki.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "app/audio/kitapliklar.h"
#include "app/audio/oran.h"
#include "app/ortak/gunluk.h"

namespace ostrevo::ses {

namespace {

using Cerceve = std::array<float, YankiGiderici::CERCEVE>;

std::int16_t ornek_oku(const std::uint8_t* p) {
  std::int16_t s;
  std::memcpy(&s, p, 2);
  return s;
}

std::int16_t tamsayi(float f) {
  return static_cast<std::int16_t>(std::lround(std::clamp(f * 32768.0F, -32768.0F, 32767.0F)));
}

}  // namespace

struct YankiGiderici::Ic {
  std::unique_ptr<webrtc::AudioProcessing> apm;
  webrtc::StreamConfig akis{HZ, 1};
  int gecikme_ms = 0;
  bool hata_yazildi = false;

  // Played audio at 16 kHz, in the order it went to the speaker.
  std::mutex calinan_kilidi;
  std::deque<std::int16_t> calinan;
  // Samples of the speaker's rate held back so each conversion covers a whole number of output
  // samples: the phase never slips between pieces.
  std::vector<std::uint8_t> artik;
  int artik_hz = 0;

  // The microphone frame being filled, and the previous one processed, which goes out meanwhile.
  Cerceve yakin{};
  std::array<std::int16_t, CERCEVE> cikan{};
  std::size_t dolu = 0;
  Cerceve uzak{};

  void calinana_ekle(std::span<const std::uint8_t> pcm) {
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) calinan.push_back(ornek_oku(&pcm[i]));
    if (calinan.size() > CALINAN_SINIRI) calinan.erase(calinan.begin(), calinan.end() - CALINAN_SINIRI);
  }

  void uzak_cerceveyi_al() {
    std::lock_guard kilit(calinan_kilidi);
    const std::size_t n = std::min(CERCEVE, calinan.size());
    for (std::size_t i = 0; i < n; ++i) uzak[i] = static_cast<float>(calinan[i]) / 32768.0F;
    std::fill(uzak.begin() + static_cast<std::ptrdiff_t>(n), uzak.end(), 0.0F);
    calinan.erase(calinan.begin(), calinan.begin() + static_cast<std::ptrdiff_t>(n));
  }

  void cerceve_isle() {
    uzak_cerceveyi_al();
    float* u = uzak.data();
    float* y = yakin.data();
    int sonuc = apm->ProcessReverseStream(&u, akis, akis, &u);
    // The delay must be given before every microphone frame.
    if (sonuc == webrtc::AudioProcessing::kNoError) sonuc = apm->set_stream_delay_ms(gecikme_ms);
    if (sonuc == webrtc::AudioProcessing::kNoError) sonuc = apm->ProcessStream(&y, akis, akis, &y);
    if (sonuc != webrtc::AudioProcessing::kNoError && !hata_yazildi) {
      // Once is enough to say it; the frame goes on as the library left it.
      hata_yazildi = true;
      log("audio.yanki").warn("Yankı giderme çalışmadı (kod {}); mikrofon sesi olduğu gibi gidiyor.", sonuc);
    }
    std::transform(yakin.begin(), yakin.end(), cikan.begin(), tamsayi);
  }
};

YankiGiderici::YankiGiderici(int gecikme_ms) : ic_(std::make_unique<Ic>()) {
  webrtc::Config ayar;
  // A laptop's echo path is neither short nor known exactly: the longer filter and the library's
  // own delay estimate cope with device latencies that are reported loosely.
  ayar.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  ayar.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
  // No automatic gain: the level goes on as the device gives it.
  ayar.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
  ic_->apm.reset(webrtc::AudioProcessing::Create(ayar));
  if (!ic_->apm) {
    const std::string neden = webrtc_yukleme_hatasi();
    throw std::runtime_error(neden.empty() ? std::string("Yankı giderme başlatılamadı.")
                                           : "Yankı giderme başlatılamadı: WebRTC yüklenemedi (" + neden + ").");
  }
  auto& apm = *ic_->apm;
  const auto mono = webrtc::AudioProcessing::kMono;
  bool tamam = apm.Initialize(HZ, HZ, HZ, mono, mono, mono) == webrtc::AudioProcessing::kNoError;
  tamam = tamam && apm.echo_cancellation()->enable_drift_compensation(false) == 0;
  // The middle level: the user talking over the assistant still comes through clearly, and a
  // laptop speaker's distortion, which the linear filter cannot model, is still held down.
  tamam = tamam && apm.echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kModerateSuppression) == 0;
  tamam = tamam && apm.echo_cancellation()->Enable(true) == 0;
  tamam = tamam && apm.noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate) == 0;
  tamam = tamam && apm.noise_suppression()->Enable(true) == 0;
  tamam = tamam && apm.high_pass_filter()->Enable(true) == 0;
  if (!tamam) throw std::runtime_error("Yankı giderme başlatılamadı.");
  ic_->gecikme_ms = std::clamp(gecikme_ms, 0, 500);
}

YankiGiderici::~YankiGiderici() = default;

void YankiGiderici::calinan(std::span<const std::uint8_t> pcm, int hz) {
  if (hz <= 0) return;
  std::lock_guard kilit(ic_->calinan_kilidi);
  if (hz == HZ) {
    ic_->calinana_ekle(pcm);
    return;
  }
  auto& artik = ic_->artik;
  if (ic_->artik_hz != hz) artik.clear();
  ic_->artik_hz = hz;
  artik.insert(artik.end(), pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(pcm.size() / 2 * 2));
  // 24 kHz in steps of 3 samples gives exactly 2 at 16 kHz.
  const auto adim = static_cast<std::size_t>(hz / std::gcd(hz, HZ));
  const std::size_t al = artik.size() / 2 / adim * adim * 2;
  if (al == 0) return;
  ic_->calinana_ekle(oran::cevir(std::span(artik.data(), al), hz, HZ));
  artik.erase(artik.begin(), artik.begin() + static_cast<std::ptrdiff_t>(al));
}

void YankiGiderici::isle(std::span<std::uint8_t> pcm) {
  Ic& ic = *ic_;
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    ic.yakin[ic.dolu] = static_cast<float>(ornek_oku(&pcm[i])) / 32768.0F;
    std::memcpy(&pcm[i], &ic.cikan[ic.dolu], 2);
    if (++ic.dolu == CERCEVE) {
      ic.dolu = 0;
      ic.cerceve_isle();
    }
  }
}

}  // namespace ostrevo::ses
