#pragma once
// Every vector instruction of the program stands here: byte masks over 16
// bytes at a time (which bytes equal a value, which are control bytes, which
// are above 127), the widening and narrowing of ASCII text to and from
// 32-bit characters, and the spreading of a line's bytes over a wider row
// (`expand`, the justification's one step). Each operation has two forms
// that give the same result: `sse2` with SSE2 instructions, `portable` in
// plain C++. The build picks one (GW_SIMD: 1, the default, takes SSE2 where
// the target has it; 0 takes the portable form); both are compiled in every
// build so that the tests hold them to the same results. `expand` has two
// vector forms beyond SSE2, `ssse3` (pshufb) and `avx512` (vpexpandb),
// taken when the processor running the program has them: the choice is made
// once, at start (expandLevel).
//
// A mask has bit i set for byte (or character) i. Every operation reads
// exactly its 16 bytes (or 4 or 8 characters) at the pointer, so a caller
// that looks at fewer keeps slack readable past its data.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#ifndef GW_SIMD
#define GW_SIMD 1
#endif

namespace gw::vec {

namespace portable {

inline std::uint32_t equal16(const char* p, char c) {
  std::uint32_t m = 0;
  for (int i = 0; i < 16; ++i) m |= static_cast<std::uint32_t>(p[i] == c) << i;
  return m;
}
// LF, CR or FF.
inline std::uint32_t lineStops16(const char* p) {
  std::uint32_t m = 0;
  for (int i = 0; i < 16; ++i) {
    const char c = p[i];
    m |= static_cast<std::uint32_t>(c == 10 || c == 13 || c == 12) << i;
  }
  return m;
}
// A control byte (below 32), DEL (127) or a byte above 127.
inline std::uint32_t special16(const char* p) {
  std::uint32_t m = 0;
  for (int i = 0; i < 16; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    m |= static_cast<std::uint32_t>(b < 32 || b >= 127) << i;
  }
  return m;
}
// A byte above 127.
inline std::uint32_t high16(const char* p) {
  std::uint32_t m = 0;
  for (int i = 0; i < 16; ++i)
    m |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i]) >> 7) << i;
  return m;
}
// Sixteen bytes below 128 to sixteen characters.
inline void widen16(const char* p, char32_t* out) {
  for (int i = 0; i < 16; ++i) out[i] = static_cast<unsigned char>(p[i]);
}
// Eight characters below 128 to eight bytes.
inline void narrow8(const char32_t* t, char* out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(t[i]);
}
// A blank, or tab to carriage return (9 to 13): where words part.
inline std::uint32_t wordSpaces4(const char32_t* t) {
  std::uint32_t m = 0;
  for (int i = 0; i < 4; ++i)
    m |= static_cast<std::uint32_t>(t[i] == U' ' || (t[i] >= U'\t' && t[i] <= U'\r')) << i;
  return m;
}

// The bytes of `in` spread over `width` (at most 64) places: place j takes
// the next byte of `in` where bit j of `keep` is set, and `fill` where it
// is clear. Reads the popcount(keep & low width bits) bytes it places, and
// may read up to 32 bytes past them; writes out[0, width) and may write up
// to 15 bytes past it.
inline void expand(const char* in, std::uint64_t keep, std::size_t width, char fill, char* out) {
  std::size_t from = 0;
  for (std::size_t j = 0; j < width; ++j) out[j] = (keep >> j & 1) ? in[from++] : fill;
}

// The places of the blanks a justification adds, as a mask of the widened
// line: `lastBlanks` has a bit at the last blank of every gap between
// words (in the line as it is), and gap k (from 0) gets `each` blanks, one
// more while k < extra, just past its last blank. Every place stays below
// 64.
inline std::uint64_t bitAt(std::size_t i) { return i < 64 ? std::uint64_t{1} << i : 0; }
inline std::uint64_t addedBlanks(std::uint64_t lastBlanks, unsigned each, unsigned extra) {
  std::uint64_t added = 0;
  std::size_t before = 0;  // blanks added to the gaps before gap k
  for (unsigned k = 0; lastBlanks != 0; ++k) {
    const auto next = static_cast<std::size_t>(std::countr_zero(lastBlanks)) + 1;
    lastBlanks &= lastBlanks - 1;
    const std::size_t start = next + before;
    before += each + (k < extra ? 1 : 0);
    // The run [start, next + before): no carry crosses another run.
    added += bitAt(next + before) - bitAt(start);
  }
  return added;
}

}  // namespace portable

#if defined(__SSE2__)
#define GW_VEC_HAS_SSE2 1
namespace sse2 {

inline __m128i load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline std::uint32_t bitsOf(__m128i v) {
  return static_cast<std::uint32_t>(static_cast<unsigned>(_mm_movemask_epi8(v)) & 0xFFFFu);
}

inline std::uint32_t equal16(const char* p, char c) {
  return bitsOf(_mm_cmpeq_epi8(load16(p), _mm_set1_epi8(c)));
}
inline std::uint32_t lineStops16(const char* p) {
  const __m128i v = load16(p);
  return bitsOf(_mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_cmpeq_epi8(v, _mm_set1_epi8(13))),
      _mm_cmpeq_epi8(v, _mm_set1_epi8(12))));
}
inline std::uint32_t special16(const char* p) {
  const __m128i v = load16(p);
  // Signed: the bytes above 127 are below the blank too.
  return bitsOf(
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))));
}
inline std::uint32_t high16(const char* p) { return bitsOf(load16(p)); }
inline void widen16(const char* p, char32_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = load16(p);
  const __m128i low = _mm_unpacklo_epi8(v, zero);
  const __m128i high = _mm_unpackhi_epi8(v, zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(low, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpacklo_epi16(high, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_unpackhi_epi16(high, zero));
}
inline void narrow8(const char32_t* t, char* out) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 4));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                   _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128()));
}
inline std::uint32_t wordSpaces4(const char32_t* t) {
  // 9 to 13 as an unsigned compare: (c - 9) below 5, made signed by the bias.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  const __m128i bias = _mm_set1_epi32(INT32_MIN);
  const __m128i controls = _mm_cmplt_epi32(_mm_xor_si128(_mm_sub_epi32(v, _mm_set1_epi32(9)), bias),
                                           _mm_set1_epi32(INT32_MIN + 5));
  const __m128i space = _mm_or_si128(_mm_cmpeq_epi32(v, _mm_set1_epi32(' ')), controls);
  return static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(space)));
}

}  // namespace sse2
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define GW_VEC_HAS_X86_EXPAND 1
// pshufb: each 16 places gather their bytes from the (at most four) 16-byte
// pieces of the input by index, the index of place j being the number of
// kept places below it.
namespace ssse3 {

__attribute__((target("ssse3"))) inline void expand(const char* in, std::uint64_t keep,
                                                    std::size_t width, char fill, char* out) {
  if (width < 64) keep &= (std::uint64_t{1} << width) - 1;
  const std::size_t count = static_cast<std::size_t>(std::popcount(keep));
  const std::size_t pieces = count > 32 ? 4 : 2;  // the input read: 32 or 64 bytes
  __m128i source[4];
  source[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  source[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
  if (pieces == 4) {
    source[2] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    source[3] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));
  }
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  const __m128i bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m128i fills = _mm_set1_epi8(fill);
  const __m128i fifteen = _mm_set1_epi8(15);
  int below = 0;  // kept places in the earlier pieces of the row
  for (std::size_t piece = 0; piece * 16 < width; ++piece) {
    const auto bits = static_cast<int>((keep >> (16 * piece)) & 0xFFFF);
    const __m128i kept = _mm_cmpeq_epi8(
        _mm_and_si128(_mm_shuffle_epi8(_mm_set1_epi16(static_cast<short>(bits)), spread), bit),
        bit);
    // The kept places up to and including each: a prefix sum of ones.
    __m128i sum = _mm_sub_epi8(_mm_setzero_si128(), kept);
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 1));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
    // Below each place: the sum less its own one, and the earlier pieces.
    const __m128i index =
        _mm_add_epi8(_mm_add_epi8(sum, kept), _mm_set1_epi8(static_cast<char>(below)));
    __m128i gathered = _mm_setzero_si128();
    for (std::size_t q = 0; q < pieces; ++q) {
      // Indices outside piece q get the high bit, which pshufb reads as zero.
      const __m128i local = _mm_sub_epi8(index, _mm_set1_epi8(static_cast<char>(16 * q)));
      const __m128i outside = _mm_cmpgt_epi8(local, fifteen);
      gathered = _mm_or_si128(gathered, _mm_shuffle_epi8(source[q], _mm_or_si128(local, outside)));
    }
    const __m128i row = _mm_or_si128(_mm_and_si128(kept, gathered), _mm_andnot_si128(kept, fills));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * piece), row);
    below += std::popcount(static_cast<unsigned>(bits));
  }
}

}  // namespace ssse3

// vpexpandb: the whole row in one instruction. (g++ 12 takes the undefined
// vectors its own AVX-512 intrinsics start from for uninitialized values.)
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace avx512 {

__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2"))) inline void expand(
    const char* in, std::uint64_t keep, std::size_t width, char fill, char* out) {
  const std::uint64_t row = width < 64 ? (std::uint64_t{1} << width) - 1 : ~std::uint64_t{0};
  keep &= row;
  const auto count = static_cast<unsigned>(std::popcount(keep));
  const std::uint64_t taken = count < 64 ? (std::uint64_t{1} << count) - 1 : ~std::uint64_t{0};
  const __m512i bytes = _mm512_maskz_loadu_epi8(taken, in);
  _mm512_mask_storeu_epi8(out, row, _mm512_mask_expand_epi8(_mm512_set1_epi8(fill), keep, bytes));
}

// Every gap in a lane of its own: the runs' first places and the places
// just past them, put as bits by variable shifts, and the runs as the
// difference of the two sums, with no branch on the number of gaps (up to
// 16; more take the loop).
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vbmi2,bmi2"))) inline std::uint64_t
addedBlanks(std::uint64_t lastBlanks, unsigned each, unsigned extra) {
  const auto gaps = static_cast<unsigned>(std::popcount(lastBlanks));
  if (gaps > 16) return portable::addedBlanks(lastBlanks, each, extra);
  alignas(64) static constexpr unsigned char kPastPlace[64] = {
      1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
      23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
      45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64};
  // Lane k: just past gap k's last blank.
  const __m128i next =
      _mm512_castsi512_si128(_mm512_maskz_compress_epi8(lastBlanks, _mm512_load_si512(kPastPlace)));
  const __m512i lanes[2] = {_mm512_cvtepu8_epi64(next),
                            _mm512_cvtepu8_epi64(_mm_srli_si128(next, 8))};
  const __m512i eachs = _mm512_set1_epi64(each);
  const __m512i extras = _mm512_set1_epi64(extra);
  const __m512i one = _mm512_set1_epi64(1);
  __m512i starts = _mm512_setzero_si512();
  __m512i stops = _mm512_setzero_si512();
  for (int half = 0; half < 2; ++half) {
    const __m512i k =
        _mm512_add_epi64(_mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7), _mm512_set1_epi64(8 * half));
    const __m512i k1 = _mm512_add_epi64(k, one);
    // The blanks added before gap k, and before gap k + 1.
    const __m512i before =
        _mm512_add_epi64(_mm512_mullo_epi64(k, eachs), _mm512_min_epu64(k, extras));
    const __m512i through =
        _mm512_add_epi64(_mm512_mullo_epi64(k1, eachs), _mm512_min_epu64(k1, extras));
    const __mmask8 used = static_cast<__mmask8>(
        gaps > 8u * half ? (gaps - 8u * half >= 8 ? 0xFF : (1u << (gaps - 8u * half)) - 1) : 0);
    // A shift of 64 or more gives 0, as bitAt does.
    starts = _mm512_or_si512(
        starts, _mm512_maskz_sllv_epi64(used, one, _mm512_add_epi64(lanes[half], before)));
    stops = _mm512_or_si512(
        stops, _mm512_maskz_sllv_epi64(used, one, _mm512_add_epi64(lanes[half], through)));
  }
  return static_cast<std::uint64_t>(_mm512_reduce_or_epi64(stops)) -
         static_cast<std::uint64_t>(_mm512_reduce_or_epi64(starts));
}

}  // namespace avx512
#pragma GCC diagnostic pop

// What the processor running the program offers for expand: 2 vpexpandb,
// 1 pshufb, 0 neither. Asked once.
inline const int kProcessorExpandLevel = [] {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("bmi2"))
    return 2;
  return __builtin_cpu_supports("ssse3") ? 1 : 0;
}();
#endif

// The form this build uses. The inline namespace keeps a portable build's
// code apart from the default one's at link time.
#if GW_SIMD && defined(__SSE2__)
inline namespace chosen_sse2 {
namespace use = sse2;
inline constexpr bool kVectorInstructions = true;
#else
inline namespace chosen_portable {
namespace use = portable;
inline constexpr bool kVectorInstructions = false;
#endif

inline std::uint32_t equal16(const char* p, char c) { return use::equal16(p, c); }
inline std::uint32_t lineStops16(const char* p) { return use::lineStops16(p); }
inline std::uint32_t special16(const char* p) { return use::special16(p); }
inline std::uint32_t high16(const char* p) { return use::high16(p); }
inline void widen16(const char* p, char32_t* out) { use::widen16(p, out); }
inline void narrow8(const char32_t* t, char* out) { use::narrow8(t, out); }
inline std::uint32_t wordSpaces4(const char32_t* t) { return use::wordSpaces4(t); }

// The form of expand this run takes: the portable form in a portable build
// or on a processor without SSSE3.
inline int expandLevel() {
#if GW_SIMD && defined(GW_VEC_HAS_X86_EXPAND)
  return kProcessorExpandLevel;
#else
  return 0;
#endif
}
inline void expand(const char* in, std::uint64_t keep, std::size_t width, char fill, char* out) {
#if GW_SIMD && defined(GW_VEC_HAS_X86_EXPAND)
  if (__builtin_expect(kProcessorExpandLevel == 2, 1))
    return avx512::expand(in, keep, width, fill, out);
  if (kProcessorExpandLevel == 1) return ssse3::expand(in, keep, width, fill, out);
#endif
  portable::expand(in, keep, width, fill, out);
}
inline std::uint64_t addedBlanks(std::uint64_t lastBlanks, unsigned each, unsigned extra) {
#if GW_SIMD && defined(GW_VEC_HAS_X86_EXPAND)
  if (__builtin_expect(kProcessorExpandLevel == 2, 1))
    return avx512::addedBlanks(lastBlanks, each, extra);
#endif
  return portable::addedBlanks(lastBlanks, each, extra);
}

// Set bits. std::popcount where the target has the instruction (or the
// compiler inlines its own count); otherwise g++ makes it a call into its
// run-time library, too slow for a count taken on every widened line. A
// build for the first x86-64 processors asks the processor once and, as on
// every one made since 2008, takes its instruction.
inline int portableBitCount(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}
#if GW_SIMD && defined(__x86_64__) && defined(__GNUC__) && !defined(__POPCNT__) && \
    !defined(__clang__)
inline const bool kPopcntInstruction = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") != 0;
}();
#endif

inline int bitCount(std::uint64_t x) {
#if defined(__POPCNT__) || defined(__clang__)
  return std::popcount(x);
#elif GW_SIMD && defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_expect(kPopcntInstruction, 1)) {
    std::uint64_t n;
    asm("popcnt %1, %0" : "=r"(n) : "r"(x) : "cc");
    return static_cast<int>(n);
  }
  return portableBitCount(x);
#else
  return portableBitCount(x);
#endif
}

// Where byte i of the 32 (or 64) at p equals c.
inline std::uint64_t equal32(const char* p, char c) {
  return equal16(p, c) | std::uint64_t{equal16(p + 16, c)} << 16;
}
inline std::uint64_t equal64(const char* p, char c) {
  return equal32(p, c) | equal32(p + 32, c) << 32;
}
// Where byte i of the 32 at p is a control byte, DEL or above 127.
inline std::uint64_t special32(const char* p) {
  return special16(p) | std::uint64_t{special16(p + 16)} << 16;
}

}  // inline namespace

}  // namespace gw::vec
