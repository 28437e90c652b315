#include "Crc32U.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define KADROLIX_CRC32_FOLDING 1
#endif

namespace {

std::uint32_t ByZlib(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

#if KADROLIX_CRC32_FOLDING
// Folding as in Intel's "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ" for the bit-reflected
// polynomial 0xEDB88320: a 128-bit lane that stands D bits before the data it is folded onto is multiplied
// by (x^(D+32) mod P) in its low half and (x^(D-32) mod P) in its high half (the constants bit-reflected and
// shifted left by one), and the products are added to that data. The state runs without zlib's inversions.
constexpr long long kFold128Low = 0x1751997d0, kFold128High = 0x0ccaa009e;      // D = 128
constexpr long long kFold256Low = 0x0f1da05aa, kFold256High = 0x15a546366;      // D = 256
constexpr long long kFold384Low = 0x03db1ecdc, kFold384High = 0x174359406;      // D = 384
constexpr long long kFold512Low = 0x154442bd4, kFold512High = 0x1c6e41596;      // D = 512
constexpr long long kFold2048Low = 0x11542778a, kFold2048High = 0x1322d1430;    // D = 2048
constexpr long long kFold64 = 0x163cd6124;                                       // 64 bits to 32
constexpr long long kPolynomial = 0x1db710641, kBarrettQuotient = 0x1f7011641;  // P and x^64 / P

#define KADROLIX_PCLMUL __attribute__((target("pclmul,sse4.1")))
#define KADROLIX_AVX512 __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))

KADROLIX_PCLMUL inline __m128i Fold(__m128i lane, __m128i constants, __m128i onto) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                                     _mm_clmulepi64_si128(lane, constants, 0x11)),
                       onto);
}

KADROLIX_PCLMUL inline __m128i Load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The 16-byte blocks left (size a multiple of 16) folded into `lane`, then the lane reduced to the state.
KADROLIX_PCLMUL std::uint32_t FinishLane(__m128i lane, const unsigned char* data, std::size_t size) {
  const __m128i fold128 = _mm_set_epi64x(kFold128High, kFold128Low);
  for (; size >= 16; data += 16, size -= 16) lane = Fold(lane, fold128, Load(data));
  // 128 bits to 64 (32 zero bits appended), to 32 and to the remainder by Barrett's reduction.
  lane = _mm_xor_si128(_mm_srli_si128(lane, 8), _mm_clmulepi64_si128(lane, fold128, 0x10));
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  lane = _mm_xor_si128(_mm_srli_si128(lane, 4),
                       _mm_clmulepi64_si128(_mm_and_si128(lane, low32), _mm_set_epi64x(0, kFold64), 0x00));
  const __m128i barrett = _mm_set_epi64x(kBarrettQuotient, kPolynomial);
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(lane, low32), barrett, 0x10);
  quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(lane, quotient), 1));
}

// The state after `size` bytes (a multiple of 16, at least 64), four 128-bit lanes at a time.
KADROLIX_PCLMUL std::uint32_t FoldPclmul(std::uint32_t state, const unsigned char* data, std::size_t size) {
  __m128i lane0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i lane1 = Load(data + 16), lane2 = Load(data + 32), lane3 = Load(data + 48);
  data += 64;
  size -= 64;
  const __m128i fold512 = _mm_set_epi64x(kFold512High, kFold512Low);
  for (; size >= 64; data += 64, size -= 64) {
    lane0 = Fold(lane0, fold512, Load(data));
    lane1 = Fold(lane1, fold512, Load(data + 16));
    lane2 = Fold(lane2, fold512, Load(data + 32));
    lane3 = Fold(lane3, fold512, Load(data + 48));
  }
  const __m128i fold128 = _mm_set_epi64x(kFold128High, kFold128Low);
  lane0 = Fold(lane0, fold128, lane1);
  lane0 = Fold(lane0, fold128, lane2);
  lane0 = Fold(lane0, fold128, lane3);
  return FinishLane(lane0, data, size);
}

KADROLIX_AVX512 inline __m512i Fold(__m512i lanes, __m512i constants, __m512i onto) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, constants, 0x00),
                                   _mm512_clmulepi64_epi128(lanes, constants, 0x11), onto, 0x96);  // a ^ b ^ c
}

KADROLIX_AVX512 inline __m512i Load512(const unsigned char* at) { return _mm512_loadu_si512(at); }

KADROLIX_AVX512 inline __m512i Constants512(long long low, long long high) {
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// The state after `size` bytes (a multiple of 16, at least 256), sixteen 128-bit lanes at a time.
KADROLIX_AVX512 std::uint32_t FoldAvx512(std::uint32_t state, const unsigned char* data, std::size_t size) {
  const __m128i start = _mm_cvtsi32_si128(static_cast<int>(state));
  __m512i lanes0 = _mm512_xor_si512(Load512(data), _mm512_inserti32x4(_mm512_setzero_si512(), start, 0));
  __m512i lanes1 = Load512(data + 64), lanes2 = Load512(data + 128), lanes3 = Load512(data + 192);
  data += 256;
  size -= 256;
  const __m512i fold2048 = Constants512(kFold2048Low, kFold2048High);
  for (; size >= 256; data += 256, size -= 256) {
    lanes0 = Fold(lanes0, fold2048, Load512(data));
    lanes1 = Fold(lanes1, fold2048, Load512(data + 64));
    lanes2 = Fold(lanes2, fold2048, Load512(data + 128));
    lanes3 = Fold(lanes3, fold2048, Load512(data + 192));
  }
  const __m512i fold512 = Constants512(kFold512Low, kFold512High);
  lanes0 = Fold(lanes0, fold512, lanes1);
  lanes0 = Fold(lanes0, fold512, lanes2);
  lanes0 = Fold(lanes0, fold512, lanes3);
  for (; size >= 64; data += 64, size -= 64) lanes0 = Fold(lanes0, fold512, Load512(data));
  // The four lanes onto the last: each by its distance from it, 384, 256 and 128 bits.
  const __m512i distances = _mm512_set_epi64(0, 0, kFold128High, kFold128Low, kFold256High, kFold256Low,
                                             kFold384High, kFold384Low);
  const __m512i folded = Fold(lanes0, distances, _mm512_setzero_si512());
  // (The masked extracts: GCC 12 warns of the undefined vector in the plain ones.)
  __m128i lane = _mm512_maskz_extracti32x4_epi32(0xF, folded, 0);
  lane = _mm_xor_si128(lane, _mm512_maskz_extracti32x4_epi32(0xF, folded, 1));
  lane = _mm_xor_si128(lane, _mm512_maskz_extracti32x4_epi32(0xF, folded, 2));
  lane = _mm_xor_si128(lane, _mm512_maskz_extracti32x4_epi32(0xF, lanes0, 3));
  return FinishLane(lane, data, size);
}

// Folds whole 16-byte blocks from `minimum` bytes on; zlib takes shorter data and the last few bytes.
template <std::uint32_t (*FoldFn)(std::uint32_t, const unsigned char*, std::size_t), std::size_t minimum>
std::uint32_t ByFolding(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  if (size < minimum) return ByZlib(crc, data, size);
  const std::size_t blocks = size & ~std::size_t(15);
  crc = ~FoldFn(~crc, data, blocks);
  return ByZlib(crc, data + blocks, size - blocks);
}

TCrc32Way BestWay() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return TCrc32Way::Zlib;
  const bool pclmul = (c & bit_PCLMUL) && (c & bit_SSE4_1);
  if (!pclmul) return TCrc32Way::Zlib;
  // AVX-512 needs the system to keep the vector state: XCR0's SSE, AVX, opmask and both ZMM bits.
  if (!(c & bit_OSXSAVE)) return TCrc32Way::Pclmul;
  unsigned xcr0Low = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  if ((xcr0Low & 0xE6) != 0xE6) return TCrc32Way::Pclmul;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return TCrc32Way::Pclmul;
  return (b & bit_AVX512F) && (c & bit_VPCLMULQDQ) ? TCrc32Way::Avx512 : TCrc32Way::Pclmul;
}
#else
TCrc32Way BestWay() { return TCrc32Way::Zlib; }
#endif

TCrc32Way Best() {
  static const TCrc32Way way = BestWay();
  return way;
}

}  // namespace

std::vector<TCrc32Way> Crc32Ways() {
  std::vector<TCrc32Way> ways = {TCrc32Way::Zlib};
  if (Best() != TCrc32Way::Zlib) ways.push_back(TCrc32Way::Pclmul);
  if (Best() == TCrc32Way::Avx512) ways.push_back(TCrc32Way::Avx512);
  return ways;
}

std::uint32_t Crc32By(TCrc32Way way, std::uint32_t crc, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  switch (way) {
#if KADROLIX_CRC32_FOLDING
    case TCrc32Way::Avx512:
      return ByFolding<FoldAvx512, 256>(crc, bytes, size);
    case TCrc32Way::Pclmul:
      return ByFolding<FoldPclmul, 64>(crc, bytes, size);
#endif
    default:
      return ByZlib(crc, bytes, size);
  }
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) { return Crc32By(Best(), crc, data, size); }
