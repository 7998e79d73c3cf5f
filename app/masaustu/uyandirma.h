// The wake-word listener: reads the microphone in two-second chunks, sends the loud ones to a
// recogniser on this machine and calls back once when the wake word is heard. The recogniser is
// the system's own (a speech framework, a local program); no audio leaves the machine.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/masaustu/dinleyici.h"

namespace ostrevo::masaustu {

inline constexpr int ORNEKLEME_HZ = 16000;
inline constexpr double PARCA_SANIYE = 2.0;
inline constexpr int SESSIZLIK_ESIGI = 250;
inline constexpr int YETKI_VERILDI = 3;
inline constexpr unsigned long BLOK_KARE = 1024;
// Frames a chunk asks for; read whole blocks, so a full chunk is 32 blocks (32768 frames).
inline constexpr unsigned long PARCA_KARE = static_cast<unsigned long>(ORNEKLEME_HZ * PARCA_SANIYE);
// A recognition that takes longer than this gives no text.
inline constexpr double TANIMA_SANIYE = PARCA_SANIYE + 3;

// Turns one WAV file of speech into text on this machine.
class Tanici {
 public:
  virtual ~Tanici() = default;
  // The authorisation status: 3 granted, 0 not determined, 1 denied, 2 restricted, −1 unreadable.
  virtual int yetki_durumu() = 0;
  // The recognised text, empty when nothing was recognised or recognition failed. Blocking, at
  // most TANIMA_SANIYE.
  virtual std::string tani(const std::filesystem::path& wav, const std::string& dil) = 0;
};

// Where the microphone's chunks come from (PortAudio's default input in the product).
class ParcaKaynagi {
 public:
  virtual ~ParcaKaynagi() = default;
  // Reads one block of BLOK_KARE frames into `hedef` (2 bytes a frame); throws std::runtime_error
  // with the reason when reading fails.
  virtual void blok_oku(std::span<std::uint8_t> hedef) = 0;
};

// Opens the default input device (16 kHz, mono, 16-bit); throws std::runtime_error when the
// audio system or the device cannot be opened. The source closes everything when destroyed.
std::unique_ptr<ParcaKaynagi> mikrofon_ac();

// The Turkish folding of the wake word and of every recognised text: Turkish letters to their
// plain forms, case folding, accents dropped, every run of characters other than a–z, 0–9 and
// space turned into one space.
std::string sadelestir(std::string_view metin);

// A standard PCM WAVE file: mono, 16-bit, ORNEKLEME_HZ.
std::string wav_icerigi(std::span<const std::uint8_t> pcm);

class UyandirmaDinleyici : public Dinleyici {
 public:
  using KaynakAc = std::function<std::unique_ptr<ParcaKaynagi>()>;

  UyandirmaDinleyici(std::string_view sozcuk, std::function<void()> geri_cagri, std::shared_ptr<Tanici> tanici,
                     std::string dil = "tr-TR", KaynakAc kaynak_ac = mikrofon_ac);
  // Stops the listener (without waiting): a listener nobody holds calls nobody back.
  ~UyandirmaDinleyici() override;

  Baslama basla() override;
  void durdur() override;
  bool calisiyor() const override;

  const std::string& sozcuk() const { return sozcuk_; }
  // The match rule on a recognised text: the folded word, at the start or after a space, with at
  // most one of the endings "um", "a", "e", "u", then the end or a space.
  bool eslesti(std::string_view metin) const;

 private:
  struct Durum;

  std::string sozcuk_;
  std::shared_ptr<Durum> durum_;
};

}  // namespace ostrevo::masaustu
