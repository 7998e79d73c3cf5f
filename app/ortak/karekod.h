// QR codes for pairing a phone: the matrix (from libqrencode) and its drawing in a terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo {

struct Karekod {
  int boyut = 0;           // modules per side, without the quiet zone
  std::vector<bool> koyu;  // row by row, boyut * boyut
  bool koyu_mu(int x, int y) const {
    return x >= 0 && y >= 0 && x < boyut && y < boyut && koyu[static_cast<std::size_t>(y * boyut + x)];
  }
};

// The smallest code for the text at error correction level M; nullopt when it does not fit.
std::optional<Karekod> karekod_yap(std::string_view metin);

// Two rows of modules per line of text, drawn with the half blocks "▀", "▄", "█" and spaces, inside
// the four-module light margin scanners need. renkli: black on white by terminal colour codes,
// whatever the terminal's own colours; otherwise the blocks are the dark modules, for a light page.
std::string karekod_metni(const Karekod& kod, bool renkli);

}  // namespace ostrevo
