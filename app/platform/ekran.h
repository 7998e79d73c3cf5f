// The main display's picture, and the image work done on it: scaling and JPEG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/ayarlar.h"

namespace ostrevo::platform {

// Pixels row by row, top to bottom, `kanal` bytes each: 3 for RGB, 1 for grey.
struct Resim {
  int genislik = 0;
  int yukseklik = 0;
  int kanal = 3;
  std::vector<std::uint8_t> veri;
};

class EkranYakalayici {
 public:
  virtual ~EkranYakalayici() = default;
  // Blocking. The main display at its full pixel size, as RGB; nullopt when the display cannot be
  // reached now. Throws std::runtime_error when the capture itself fails.
  virtual std::optional<Resim> yakala() = 0;
  // What capture needs on this system, said to the user after "Ekran görüntüsü alınamadı; ".
  virtual std::string gerekenler() const = 0;
  // What the user should check when the picture comes back uniform.
  virtual std::string bos_goruntu_ipucu() const = 0;
};

// This system's implementation, or null where the session has no display to capture (implemented
// per system).
std::shared_ptr<EkranYakalayici> ekran_sec(const OrtamOku& ortam);

// The process-wide choice, made once on first use from the process's environment.
inline const std::shared_ptr<EkranYakalayici>& ekran() {
  static const std::shared_ptr<EkranYakalayici> secilen = ekran_sec(sistem_ortami());
  return secilen;
}

// The user's desktop folder (implemented per system). Throws std::runtime_error without a home.
std::filesystem::path masaustu_klasoru(const OrtamOku& ortam);

// ---- Image work, the same on every system ---------------------------------------------------

// The widest picture sent anywhere.
inline constexpr int MAKS_GENISLIK = 1600;

struct Boyut {
  int genislik = 0;
  int yukseklik = 0;
  bool operator==(const Boyut&) const = default;
};
// Wider than the limit: the limit's width and the height scaled with it, rounded down.
Boyut sinirli_boyut(Boyut boyut, int maks_genislik = MAKS_GENISLIK);

// Resamples to the given size, keeping the channel count. Throws std::invalid_argument on an
// empty or inconsistent picture.
Resim olcekle(const Resim& resim, Boyut hedef);

// JPEG of an RGB or grey picture. Throws std::runtime_error when the encoder fails.
std::string jpeg_kodla(const Resim& resim, int kalite);

// Decodes a JPEG straight to 8-bit grey (the JPEG's own luma, BT.601); nullopt when it is not one.
std::optional<Resim> jpeg_gri_coz(std::string_view jpeg);

// The screenshot as it is kept: no wider than MAKS_GENISLIK, JPEG at quality 75.
std::string ekran_jpegi(const Resim& yakalanan);

}  // namespace ostrevo::platform
