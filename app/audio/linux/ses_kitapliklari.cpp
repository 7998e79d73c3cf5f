// PortAudio and WebRTC's audio processing are opened on first use instead of being linked: every
// mode and option that plays no sound (the server, --token, --izinler's other rows) starts without
// loading them and the sound servers' libraries they pull in, which was a fifth of start-up.
//
// The functions below stand in for the ones the program calls, with the libraries' own
// signatures; each looks its target up once. The program exports none of them (nothing linked
// against it refers to them), so the libraries' own calls to each other stay inside the libraries.
// The library names are the SONAMEs of those the build found.
#include <dlfcn.h>
#include <portaudio.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <mutex>
#include <string>

#include "app/audio/kitapliklar.h"

namespace {

// ALSA and JACK write their complaints (no sound card of that name, no JACK server) straight to
// standard error, a hundred lines before the one that matters. Their own hooks take the text
// instead; the error PortAudio returns still says what failed.
void alsa_sessiz(const char*, int, const char*, int, const char*, ...) {}
void jack_sessiz(const char*) {}

// The sound libraries PortAudio has just loaded (never loads them itself).
void ses_kitapliklarini_sustur() {
  if (void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD)) {
    using Isleyici = void (*)(const char*, int, const char*, int, const char*, ...);
    if (auto* f = reinterpret_cast<int (*)(Isleyici)>(::dlsym(alsa, "snd_lib_error_set_handler"))) f(alsa_sessiz);
    ::dlclose(alsa);
  }
  if (void* jack = ::dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD)) {
    for (const char* ad : {"jack_set_error_function", "jack_set_info_function"}) {
      if (auto* f = reinterpret_cast<void (*)(void (*)(const char*))>(::dlsym(jack, ad))) f(jack_sessiz);
    }
    ::dlclose(jack);
  }
}

// A library that is not there: PortAudio's calls fail with paNotInitialized (their text says which
// library), WebRTC's constructor gives no processor; neither reaches a null function.
struct Kitaplik {
  const char* ad;
  bool sessiz;  // quiet the sound libraries it brings
  std::once_flag bir_kez;
  void* tutamac = nullptr;
  std::string hata;

  void* sembol(const char* sembol_adi) {
    std::call_once(bir_kez, [this] {
      tutamac = ::dlopen(ad, RTLD_NOW | RTLD_LOCAL);
      if (!tutamac) {
        const char* h = ::dlerror();
        std::string neden = h ? h : "bilinmeyen neden";
        // The loader names the library in its text; say it where it does not.
        if (neden.find(ad) == std::string::npos) neden = std::string(ad) + ": " + neden;
        std::lock_guard k(sembol_kilidi);
        hata = std::move(neden);
      } else if (sessiz) {
        ses_kitapliklarini_sustur();
      }
    });
    if (!tutamac) return nullptr;
    void* s = ::dlsym(tutamac, sembol_adi);
    if (!s) {
      std::lock_guard k(sembol_kilidi);
      const char* h = ::dlerror();
      if (hata.empty()) hata = std::string(ad) + ": " + (h ? h : sembol_adi);
    }
    return s;
  }

  std::string neden() {
    std::lock_guard k(sembol_kilidi);
    return hata;
  }

  std::mutex sembol_kilidi;
};

Kitaplik& portaudio() {
  static Kitaplik k{OSTREVO_PORTAUDIO_SONAME, true, {}, nullptr, {}, {}};
  return k;
}

Kitaplik& webrtc_kitapligi() {
  static Kitaplik k{OSTREVO_WEBRTC_SONAME, false, {}, nullptr, {}, {}};
  return k;
}

// The library's function of this name and type, looked up once.
template <typename F>
F* pa(const char* ad) {
  return reinterpret_cast<F*>(portaudio().sembol(ad));
}

#define PA_CAGIR(ad, yoksa, ...)                                      \
  static auto* const f = pa<decltype(::ad)>(#ad);                    \
  return f ? f(__VA_ARGS__) : (yoksa)

}  // namespace

extern "C" {

PaError Pa_Initialize(void) { PA_CAGIR(Pa_Initialize, paNotInitialized); }
PaError Pa_Terminate(void) { PA_CAGIR(Pa_Terminate, paNotInitialized); }
PaDeviceIndex Pa_GetDeviceCount(void) { PA_CAGIR(Pa_GetDeviceCount, paNotInitialized); }
PaDeviceIndex Pa_GetDefaultInputDevice(void) { PA_CAGIR(Pa_GetDefaultInputDevice, paNoDevice); }
PaDeviceIndex Pa_GetDefaultOutputDevice(void) { PA_CAGIR(Pa_GetDefaultOutputDevice, paNoDevice); }
const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex aygit) { PA_CAGIR(Pa_GetDeviceInfo, nullptr, aygit); }
const PaHostErrorInfo* Pa_GetLastHostErrorInfo(void) { PA_CAGIR(Pa_GetLastHostErrorInfo, nullptr); }
const PaStreamInfo* Pa_GetStreamInfo(PaStream* akis) { PA_CAGIR(Pa_GetStreamInfo, nullptr, akis); }
PaError Pa_OpenStream(PaStream** akis, const PaStreamParameters* giris, const PaStreamParameters* cikis, double hz,
                      unsigned long kare, PaStreamFlags bayraklar, PaStreamCallback* geri, void* veri) {
  PA_CAGIR(Pa_OpenStream, paNotInitialized, akis, giris, cikis, hz, kare, bayraklar, geri, veri);
}
PaError Pa_StartStream(PaStream* akis) { PA_CAGIR(Pa_StartStream, paNotInitialized, akis); }
PaError Pa_StopStream(PaStream* akis) { PA_CAGIR(Pa_StopStream, paNotInitialized, akis); }
PaError Pa_AbortStream(PaStream* akis) { PA_CAGIR(Pa_AbortStream, paNotInitialized, akis); }
PaError Pa_CloseStream(PaStream* akis) { PA_CAGIR(Pa_CloseStream, paNotInitialized, akis); }
PaError Pa_ReadStream(PaStream* akis, void* tampon, unsigned long kare) {
  PA_CAGIR(Pa_ReadStream, paNotInitialized, akis, tampon, kare);
}
PaError Pa_WriteStream(PaStream* akis, const void* tampon, unsigned long kare) {
  PA_CAGIR(Pa_WriteStream, paNotInitialized, akis, tampon, kare);
}

const char* Pa_GetErrorText(PaError kod) {
  static auto* const f = pa<decltype(::Pa_GetErrorText)>("Pa_GetErrorText");
  if (f) return f(kod);
  static const std::string metin = "PortAudio yüklenemedi (" + portaudio().neden() + ")";
  return metin.c_str();
}

}  // extern "C"

namespace webrtc {

AudioProcessing* AudioProcessing::Create(const Config& ayar) {
  // The symbol's mangled name is this very function's: the library defines what we declare here.
  using Olustur = AudioProcessing* (*)(const Config&);
  static const auto f = reinterpret_cast<Olustur>(webrtc_kitapligi().sembol("_ZN6webrtc15AudioProcessing6CreateERKNS_6ConfigE"));
  return f ? f(ayar) : nullptr;
}

}  // namespace webrtc

namespace ostrevo::ses {

std::string webrtc_yukleme_hatasi() { return webrtc_kitapligi().neden(); }

}  // namespace ostrevo::ses
