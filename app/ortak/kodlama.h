// Encodings (Base64 with AVX2 where the processor has it, table-driven otherwise: it carries every
// audio chunk) and randomness from well-kept libraries (OpenSSL, Boost.UUID).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::kodlama {

std::string base64(std::span<const std::uint8_t> veri);
std::string base64(std::string_view veri);
// Appends the encoding to hedef (audio frames are built around it without another copy).
void base64_ekle(std::string& hedef, std::span<const std::uint8_t> veri);
// bas + the encoding + son in one allocation: an audio message is JSON around its Base64, and the
// encoding needs no escaping.
std::string base64_arasinda(std::string_view bas, std::span<const std::uint8_t> veri, std::string_view son);
// Standard alphabet with padding; nullopt for malformed input.
std::optional<std::vector<std::uint8_t>> base64_coz(std::string_view metin);
// The same into hedef (resized to fit); false for malformed input, hedef's contents then unspecified.
bool base64_coz(std::string_view metin, std::vector<std::uint8_t>& hedef);
// URL-safe alphabet ("-", "_") without the trailing "=".
std::string base64_url(std::span<const std::uint8_t> veri);

// Bytes from the system's cryptographic random source.
std::vector<std::uint8_t> rastgele_bayt(std::size_t n);
// Lower-case hexadecimal of the bytes.
std::string onaltilik(std::span<const std::uint8_t> veri);
// Random UUID version 4 in its canonical 36-character form.
std::string uuid4();

// Comparison whose time does not depend on where the texts differ.
bool sabit_zamanda_esit(std::string_view a, std::string_view b);

}  // namespace ostrevo::kodlama
