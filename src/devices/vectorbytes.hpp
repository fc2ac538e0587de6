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
// once, at start (expandLevel). Where it is vpexpandb, the justification
// of a line is compiled whole for that processor (print/justify.cpp) with
// the `avx512` forms of the blank masks over 32 and 64 bytes and of
// `addedBlanks` (with pdep), which the tests hold to the portable ones on
// such a processor.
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

// How the blanks missing from a line fall to its gaps: every gap `each`,
// the first `extra` gaps one more; before1 to before3 are the blanks added
// before gaps 1 to 3 (k * each + min(k, extra)), cut to six bits (they are
// below 64 for every gap a line has).
struct GapShare {
  std::uint8_t each = 0;
  std::uint8_t extra = 0;
  std::uint8_t before1 = 0;
  std::uint8_t before2 = 0;
  std::uint8_t before3 = 0;
};
constexpr GapShare gapShare(unsigned gaps, unsigned missing) {
  if (gaps == 0) return {};
  const unsigned each = missing / gaps;
  const unsigned extra = missing % gaps;
  auto before = [&](unsigned k) {
    return static_cast<std::uint8_t>((k * each + (k < extra ? k : extra)) & 63);
  };
  return {static_cast<std::uint8_t>(each), static_cast<std::uint8_t>(extra), before(1), before(2),
          before(3)};
}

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
// to 31 bytes past it.
inline void expand(const char* in, std::uint64_t keep, std::size_t width, char fill, char* out) {
  std::size_t from = 0;
  for (std::size_t j = 0; j < width; ++j) out[j] = (keep >> j & 1) ? in[from++] : fill;
}

// The places of the blanks a justification adds, as a mask of the widened
// line: `lastBlanks` has a bit at the last blank of every gap between
// words (in the line as it is), and gap k (from 0) gets `each` blanks, one
// more while k < extra, just past its last blank. Every place stays below
// 64.
// Gap k's run starts just past its last blank, moved on by the blanks
// added to the gaps before it, and is `each` blanks long, one more while k <
// extra: the bit past the gap, shifted into place and multiplied by a run of
// ones, is the run (no carry crosses into another run, as runs never touch).
// The first four gaps with no branch on their number (most lines of a
// narrow column have no more; a gap past the last has no bit and adds
// nothing), then the rest one by one. Nothing branches on `extra` either:
// the gaps still owed a blank are counted down in plain arithmetic, as a
// branch on them would be taken one way and the other from line to line.
inline std::uint64_t addedBlanks(std::uint64_t lastBlanks, unsigned each, unsigned extra) {
  // each is below 64: fewer than 64 blanks are ever missing.
  const std::uint64_t run = (std::uint64_t{1} << each) - 1;
  std::uint64_t added = 0;
  unsigned before = 0;  // the blanks added to the gaps before this one
  unsigned owed = extra;
  auto gap = [&] {
    const std::uint64_t next = (lastBlanks & (0 - lastBlanks)) << 1;
    lastBlanks &= lastBlanks - 1;
    const unsigned more = (0u - owed) >> 31;  // 1 while a blank is owed (owed < 64)
    owed -= more;
    // Past the last gap `before` may pass 63, with no bit to shift.
    added |= (next << (before & 63)) * (run + (std::uint64_t{more} << each));
    before += each + more;
  };
  gap();
  gap();
  gap();
  gap();
  while (lastBlanks != 0) gap();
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
// The processor's side of the AVX-512 forms, for a function compiled for
// them whole (the justification's, so that they are inlined into it).
#define GW_VEC_AVX512_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt")))
namespace avx512 {

// Where byte i of the 32 (or 64) at p equals c.
GW_VEC_AVX512_TARGET inline std::uint64_t equal32(const char* p, char c) {
  return _mm256_cmpeq_epi8_mask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                _mm256_set1_epi8(c));
}
GW_VEC_AVX512_TARGET inline std::uint64_t equal64(const char* p, char c) {
  return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(c));
}
GW_VEC_AVX512_TARGET inline unsigned bitCount(std::uint64_t x) {
  return static_cast<unsigned>(__builtin_popcountll(x));
}

// addedBlanks, as the portable form gives it, with no loop for the first
// four gaps: the start of every run (the bit past the gap's last blank,
// moved on by the k * each + min(k, extra) blanks added before gap k), all
// runs then made at once by one multiplication by a run of `each` ones,
// and the one more blank of the first `extra` runs put past them, their
// starts picked out by pdep.
GW_VEC_AVX512_TARGET inline std::uint64_t addedBlanks(std::uint64_t lastBlanks, GapShare share) {
  const unsigned each = share.each;
  const unsigned extra = share.extra;
  std::uint64_t t = lastBlanks;
  const std::uint64_t c0 = t & (0 - t);
  t &= t - 1;
  const std::uint64_t c1 = t & (0 - t);
  t &= t - 1;
  const std::uint64_t c2 = t & (0 - t);
  t &= t - 1;
  const std::uint64_t c3 = t & (0 - t);
  t &= t - 1;
  unsigned p = share.before3;
  std::uint64_t starts = c0 | c1 << share.before1 | c2 << share.before2 | c3 << p;
  for (unsigned k = 4; t != 0; ++k) {
    p += each + (k - 1 < extra ? 1u : 0u);
    starts |= (t & (0 - t)) << (p & 63);
    t &= t - 1;
  }
  starts <<= 1;
  const std::uint64_t owed = _pdep_u64((std::uint64_t{1} << extra) - 1, starts);
  return starts * ((std::uint64_t{1} << each) - 1) + (owed << each);
}

GW_VEC_AVX512_TARGET inline void expand(const char* in, std::uint64_t keep, std::size_t width,
                                        char fill, char* out) {
  if (width <= 32) {
    // A narrow row in 32 bytes, read and stored whole: no more than 32 are
    // placed and 32 more are readable; the places past the width take the
    // fill.
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const auto places = static_cast<__mmask32>(width < 32 ? keep & ((1u << width) - 1) : keep);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_mask_expand_epi8(_mm256_set1_epi8(fill), places, bytes));
    return;
  }
  keep &= width < 64 ? (std::uint64_t{1} << width) - 1 : ~std::uint64_t{0};
  // 32 bytes read when no more are placed, else 64.
  const __m512i bytes =
      std::popcount(keep) <= 32
          ? _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)))
          : _mm512_loadu_si512(in);
  _mm512_storeu_si512(out, _mm512_mask_expand_epi8(_mm512_set1_epi8(fill), keep, bytes));
}

}  // namespace avx512
#pragma GCC diagnostic pop

// What the processor running the program offers for expand: 2 vpexpandb,
// 1 pshufb, 0 neither. Asked once.
inline const int kProcessorExpandLevel = [] {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2"))
    return 2;
  return __builtin_cpu_supports("ssse3") ? 1 : 0;
}();
#endif

#if GW_SIMD && defined(GW_VEC_HAS_X86_EXPAND)
// The build may take the AVX-512 forms where the processor has them.
#define GW_VEC_HAS_AVX512 1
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
// Plain integer work in every build: there is no SSE2 form.
inline std::uint64_t addedBlanks(std::uint64_t lastBlanks, unsigned each, unsigned extra) {
  return portable::addedBlanks(lastBlanks, each, extra);
}
inline std::uint64_t addedBlanks(std::uint64_t lastBlanks, GapShare share) {
  return portable::addedBlanks(lastBlanks, share.each, share.extra);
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
