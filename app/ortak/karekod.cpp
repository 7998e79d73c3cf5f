/*
 * Encodes text as a matrix of dark and light modules with libqrencode, copies it into a structure
 * of its own, and draws that with block characters. Drawing relies on koyu_mu answering "light"
 * outside the matrix, which yields the margin without storing it.
 */
#include "app/ortak/karekod.h"

#include <qrencode.h>

#include <memory>

namespace ostrevo {

std::optional<Karekod> karekod_yap(std::string_view metin) {
  const std::string s(metin);
  std::unique_ptr<QRcode, decltype(&QRcode_free)> q(QRcode_encodeString8bit(s.c_str(), 0, QR_ECLEVEL_M),
                                                     &QRcode_free);
  if (!q) return std::nullopt;
  Karekod k;
  k.boyut = q->width;
  k.koyu.resize(static_cast<std::size_t>(q->width) * static_cast<std::size_t>(q->width));
  // Only the lowest bit of a module byte tells dark from light.
  for (std::size_t i = 0; i < k.koyu.size(); ++i) k.koyu[i] = (q->data[i] & 1) != 0;
  return k;
}

std::string karekod_metni(const Karekod& kod, bool renkli) {
  constexpr int KENAR = 4;
  // Colour codes: black foreground on a white background, so "dark" is dark on any terminal.
  const std::string bas = renkli ? "\x1b[30;47m" : "", son = renkli ? "\x1b[0m" : "";
  std::string s;
  // A side of 21 makes 29 rows with margins, hence 15 lines; the last lower half falls outside and
  // stays light.
  for (int y = -KENAR; y < kod.boyut + KENAR; y += 2) {
    s += bas;
    for (int x = -KENAR; x < kod.boyut + KENAR; ++x) {
      const bool ust = kod.koyu_mu(x, y), alt = kod.koyu_mu(x, y + 1);
      s += ust && alt ? "█" : ust ? "▀" : alt ? "▄" : " ";
    }
    s += son + "\n";
  }
  return s;
}

}  // namespace ostrevo
