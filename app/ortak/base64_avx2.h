// Internal to the Base64 codec: the AVX2 kernels and a switch between them and the scalar loops,
// so tests and benchmarks can hold the two paths side by side. Callers use kodlama.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::kodlama::ic {

// Whether this processor runs the vector kernels; asked once.
bool avx2_var();

// The public codec with the path chosen by the caller; vektor is ignored without AVX2.
void base64_ekle(std::string& hedef, std::span<const std::uint8_t> veri, bool vektor);
bool base64_coz(std::string_view metin, std::vector<std::uint8_t>& hedef, bool vektor);

// Encodes whole 24-byte steps, never reading past veri + n; returns the bytes consumed (a
// multiple of 24), whose 4/3 as many characters are at hedef.
std::size_t base64_ekle_avx2(const std::uint8_t* veri, std::size_t n, char* hedef);
// Decodes whole 32-character blocks of unpadded text while at least 32 bytes of room (oda) remain
// at hedef, since each store writes 8 bytes past its 24; stops before the first block holding a
// byte outside the alphabet. Returns the characters consumed (a multiple of 32).
std::size_t base64_coz_avx2(const char* metin, std::size_t n, std::uint8_t* hedef, std::size_t oda);

}  // namespace ostrevo::kodlama::ic
