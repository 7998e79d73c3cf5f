// Hostile frame sequences for a WebSocket frame reader, in either role: lengths near 2^63 and 2^64
// after a partial message, both extended length forms, and messages exactly at and one past the
// limit. The same table runs against the frame layer itself, the phone server and the provider
// client, each given KOTU_SINIR as its message limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::sahte {

inline constexpr std::size_t KOTU_SINIR = 1000;

struct KotuDizi {
  std::string ad;
  std::string baytlar;
  int kod;              // the close code the reader must send back; 0: the message is accepted
  std::size_t teslim;   // with kod 0: the size of the message delivered
};

// One frame as a peer sends it: a client's masked (with a zero key, so the payload reads as it
// is), a server's not. bicim forces the length form: 0 the shortest, 126 or 127. The payload is
// given separately from the declared length, so a frame may claim more than it carries.
inline std::string ham_cerceve(std::uint8_t ilk, std::uint64_t uzunluk, int bicim, bool maskeli,
                               std::string_view yuk = {}) {
  std::string c(1, static_cast<char>(ilk));
  const char maske = maskeli ? static_cast<char>(0x80) : 0;
  if (bicim == 0) bicim = uzunluk < 126 ? 0 : uzunluk <= 0xFFFF ? 126 : 127;
  if (bicim == 0) {
    c += static_cast<char>(maske | static_cast<char>(uzunluk));
  } else {
    c += static_cast<char>(maske | static_cast<char>(bicim));
    const int bayt = bicim == 126 ? 2 : 8;
    for (int i = bayt - 1; i >= 0; --i) c += static_cast<char>((uzunluk >> (8 * i)) & 0xFF);
  }
  if (maskeli) c.append(4, '\0');
  c.append(yuk);
  return c;
}

// peer_maskeli: the frames come from a client (the reader under test is a server).
inline std::vector<KotuDizi> kotu_diziler(bool maskeli) {
  constexpr std::uint64_t UST = ~std::uint64_t{0};
  constexpr std::uint64_t YARIM = std::uint64_t{1} << 63;
  const std::string bin(1000, 'x');
  auto c = [&](std::uint8_t ilk, std::uint64_t n, int bicim = 0, std::string_view yuk = {}) {
    return ham_cerceve(ilk, n, bicim, maskeli, yuk);
  };
  // A fragment of n bytes opens a binary message.
  auto parca = [&](std::size_t n) { return c(0x02, n, 0, std::string_view(bin).substr(0, n)); };
  return {
      {"1 bayt parça, ardından 2^64-1 uzunluklu devam", parca(1) + c(0x80, UST, 127), 1002, 0},
      {"1000 bayt parça, ardından 2^64-1000 uzunluklu devam", parca(1000) + c(0x80, UST - 999, 127), 1002, 0},
      {"parçadan sonra 2^63 uzunluklu devam", parca(10) + c(0x80, YARIM, 127), 1002, 0},
      {"parçadan sonra 2^63-1 uzunluklu devam", parca(10) + c(0x80, YARIM - 1, 127), 1009, 0},
      {"tek çerçevede 2^64-1", c(0x82, UST, 127), 1002, 0},
      {"tek çerçevede 2^63-1", c(0x82, YARIM - 1, 127), 1009, 0},
      {"126 biçiminde tam sınır", c(0x82, KOTU_SINIR, 126, bin.substr(0, KOTU_SINIR)), 0, KOTU_SINIR},
      {"126 biçiminde sınırdan bir fazla", c(0x82, KOTU_SINIR + 1, 126), 1009, 0},
      {"127 biçiminde sınırdan bir fazla", c(0x82, KOTU_SINIR + 1, 127), 1009, 0},
      {"parçalarla tam sınır", parca(400) + c(0x80, KOTU_SINIR - 400, 0, bin.substr(0, KOTU_SINIR - 400)), 0,
       KOTU_SINIR},
      {"parçalarla sınırdan bir fazla", parca(400) + c(0x80, KOTU_SINIR - 399, 0), 1009, 0},
      {"sınırı doldurmuş parçaya boş olmayan devam", parca(0) + c(0x00, KOTU_SINIR, 126, bin.substr(0, KOTU_SINIR)) +
                                                          c(0x80, 1, 0), 1009, 0},
  };
}

// The code carried by a close frame at the start of baytlar, masked or not; -1 when it is none.
inline int kapanis_kodu_coz(std::string_view baytlar) {
  if (baytlar.size() < 4) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(baytlar.data());
  if (p[0] != 0x88 || (p[1] & 0x7F) < 2) return -1;
  const bool maskeli = (p[1] & 0x80) != 0;
  const std::size_t yuk = maskeli ? 6 : 2;
  if (baytlar.size() < yuk + 2) return -1;
  const unsigned char k0 = maskeli ? p[2] : 0, k1 = maskeli ? p[3] : 0;
  return ((p[yuk] ^ k0) << 8) | (p[yuk + 1] ^ k1);
}

}  // namespace ostrevo::sahte
