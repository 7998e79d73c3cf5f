// PortAudio's process-wide lifetime. Pa_Initialize/Pa_Terminate and the calls that touch PortAudio's
// global lists (opening and closing streams) are not thread-safe, and more than one part of the
// program opens audio (the session channel, the wake-word listener), so they all go through here.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>

namespace ostrevo::ses {

// An audio device could not be opened or used; the message is Turkish and fit to show the user.
class SesAygitiHatasi : public std::runtime_error {
 public:
  explicit SesAygitiHatasi(const std::string& mesaj, int kod = 0) : std::runtime_error(mesaj), kod_(kod) {}
  // PortAudio's error code, 0 when there was none.
  int kod() const { return kod_; }

 private:
  int kod_;
};

// While one of these lives, PortAudio is initialised: the first one initialises it, the last one
// terminates it. Throws SesAygitiHatasi when PortAudio cannot start.
class PortAudioKullanimi {
 public:
  PortAudioKullanimi();
  ~PortAudioKullanimi();
  PortAudioKullanimi(const PortAudioKullanimi&) = delete;
  PortAudioKullanimi& operator=(const PortAudioKullanimi&) = delete;

  // How many holders there are now (0: PortAudio is not initialised).
  static int sayi();
};

// Hold it around Pa_OpenStream, Pa_CloseStream and device queries.
std::mutex& portaudio_kilidi();

// PortAudio's text for an error code, with the host API's own text when it has one.
std::string portaudio_hatasi(int kod);

}  // namespace ostrevo::ses
