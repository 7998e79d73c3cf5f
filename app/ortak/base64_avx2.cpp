// AVX2 kernels of the Base64 codec. Only these functions are compiled for AVX2, so the rest of the
// build keeps its baseline flags and the choice is made at run time.
#include "app/ortak/base64_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OSTREVO_AVX2 __attribute__((target("avx2")))
#endif

namespace ostrevo::kodlama::ic {

#ifdef OSTREVO_AVX2

bool avx2_var() {
  static const bool var = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return var;
}

namespace {

// 24 bytes, 12 in each 128-bit lane, to the 32 six-bit values, one per byte.
OSTREVO_AVX2 __m256i altili_degerler(__m256i girdi) {
  // Each three bytes b0 b1 b2 become the 32-bit word b1 b0 b2 b1, so every six-bit field can be
  // moved into place with one 16-bit multiply.
  const __m256i dagit = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                         1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i v = _mm256_shuffle_epi8(girdi, dagit);
  // Fields a and c land in the low bits of their bytes through a high multiply, b and d through
  // a low one.
  const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)),
                                        _mm256_set1_epi32(0x04000040));
  const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)),
                                        _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(ac, bd);
}

// Six-bit values to alphabet characters: each value's range picks the offset that is added.
OSTREVO_AVX2 __m256i alfabeye(__m256i deger) {
  // 0..25 -> 13, 26..51 -> 0, 52..61 -> 1..10, 62 -> 11, 63 -> 12.
  __m256i aralik = _mm256_subs_epu8(deger, _mm256_set1_epi8(51));
  const __m256i buyuk_harf = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), deger);
  aralik = _mm256_or_si256(aralik, _mm256_and_si256(buyuk_harf, _mm256_set1_epi8(13)));
  const __m256i kayma = _mm256_setr_epi8(                                                    //
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,      //
      '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,                         //
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,      //
      '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  return _mm256_add_epi8(deger, _mm256_shuffle_epi8(kayma, aralik));
}

}  // namespace

OSTREVO_AVX2 std::size_t base64_ekle_avx2(const std::uint8_t* veri, std::size_t n, char* hedef) {
  std::size_t i = 0;
  // Each step reads 16 bytes at i and at i + 12, so 28 must be left.
  for (; n - i >= 28; i += 24, hedef += 32) {
    const __m128i alt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(veri + i));
    const __m128i ust = _mm_loadu_si128(reinterpret_cast<const __m128i*>(veri + i + 12));
    const __m256i girdi = _mm256_inserti128_si256(_mm256_castsi128_si256(alt), ust, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(hedef), alfabeye(altili_degerler(girdi)));
  }
  return i;
}

OSTREVO_AVX2 std::size_t base64_coz_avx2(const char* metin, std::size_t n, std::uint8_t* hedef,
                                         std::size_t oda) {
  // A byte is in the alphabet when the class bits of its low and high nibble share nothing.
  const __m256i sinif_alt = _mm256_setr_epi8(                                                //
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i sinif_ust = _mm256_setr_epi8(                                                //
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What each high nibble adds to reach the six-bit value; index 1 is '/', which shares its
  // nibble with '+'.
  const __m256i kayma = _mm256_setr_epi8(                                                    //
      0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,                              //
      0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i dort_bit = _mm256_set1_epi8(0x0f);
  const __m256i bolu = _mm256_set1_epi8('/');
  // Within each lane the four 3-byte results, highest byte first, then four unused bytes.
  const __m256i sikistir = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                            2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i birlestir = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

  std::size_t i = 0, o = 0;
  for (; n - i >= 32 && oda - o >= 32; i += 32, o += 24) {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(metin + i));
    const __m256i ust_yarim = _mm256_and_si256(_mm256_srli_epi32(s, 4), dort_bit);
    const __m256i alt = _mm256_shuffle_epi8(sinif_alt, _mm256_and_si256(s, dort_bit));
    const __m256i ust = _mm256_shuffle_epi8(sinif_ust, ust_yarim);
    if (!_mm256_testz_si256(alt, ust)) break;  // the scalar loop reports it
    const __m256i kaydir =
        _mm256_shuffle_epi8(kayma, _mm256_add_epi8(_mm256_cmpeq_epi8(s, bolu), ust_yarim));
    s = _mm256_add_epi8(s, kaydir);
    // Four six-bit values per 32-bit word into one 24-bit number: pairs first, then the two pairs.
    const __m256i ikili = _mm256_maddubs_epi16(s, _mm256_set1_epi32(0x01400140));
    const __m256i dortlu = _mm256_madd_epi16(ikili, _mm256_set1_epi32(0x00011000));
    const __m256i cikti = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(dortlu, sikistir), birlestir);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(hedef + o), cikti);
  }
  return i;
}

#else

bool avx2_var() { return false; }
std::size_t base64_ekle_avx2(const std::uint8_t*, std::size_t, char*) { return 0; }
std::size_t base64_coz_avx2(const char*, std::size_t, std::uint8_t*, std::size_t) { return 0; }

#endif

}  // namespace ostrevo::kodlama::ic
