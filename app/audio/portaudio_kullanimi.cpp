/*
 * Counts live holders under one process-wide mutex: the step from 0 to 1 runs Pa_Initialize, the
 * step back to 0 runs Pa_Terminate.
 */
#include "app/audio/portaudio_kullanimi.h"

#include <portaudio.h>

#include "app/ortak/gunluk.h"

namespace ostrevo::ses {
namespace {

int sahip_sayisi = 0;  // guarded by portaudio_kilidi()

}  // namespace

// Not recursive: a thread holding it must not create or destroy a PortAudioKullanimi or call
// sayi(), which lock it too.
std::mutex& portaudio_kilidi() {
  static std::mutex kilit;
  return kilit;
}

std::string portaudio_hatasi(int kod) {
  std::string metin = Pa_GetErrorText(kod);
  if (kod == paUnanticipatedHostError) {
    const PaHostErrorInfo* bilgi = Pa_GetLastHostErrorInfo();
    if (bilgi && bilgi->errorText && *bilgi->errorText) metin += std::string(" (") + bilgi->errorText + ")";
  }
  return metin;
}

PortAudioKullanimi::PortAudioKullanimi() {
  std::lock_guard kilit(portaudio_kilidi());
  if (sahip_sayisi == 0) {
    PaError hata = Pa_Initialize();
    if (hata != paNoError) {
      throw SesAygitiHatasi("Ses sistemi başlatılamadı: " + portaudio_hatasi(hata), hata);
    }
  }
  // Reached only on success: a throw above leaves the count at 0, so the next holder tries
  // Pa_Initialize again.
  ++sahip_sayisi;
}

PortAudioKullanimi::~PortAudioKullanimi() {
  std::lock_guard kilit(portaudio_kilidi());
  if (--sahip_sayisi == 0) {
    PaError hata = Pa_Terminate();
    if (hata != paNoError) log("audio.yerel").debug("PortAudio kapatılamadı: {}", portaudio_hatasi(hata));
  }
}

int PortAudioKullanimi::sayi() {
  std::lock_guard kilit(portaudio_kilidi());
  return sahip_sayisi;
}

}  // namespace ostrevo::ses
