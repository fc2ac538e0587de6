#pragma once
// Every vector instruction of the program stands here: byte masks over 16
// bytes at a time (which bytes equal a value, which are control bytes, which
// are above 127) and the widening and narrowing of ASCII text to and from
// 32-bit characters. Each operation has two forms that give the same
// result: `sse2` with SSE2 instructions, `portable` in plain C++. The build
// picks one (GW_SIMD: 1, the default, takes SSE2 where the target has it;
// 0 takes the portable form); both are compiled in every build so that the
// tests hold them to the same results.
//
// A mask has bit i set for byte (or character) i. Every operation reads
// exactly its 16 bytes (or 4 or 8 characters) at the pointer, so a caller
// that looks at fewer keeps slack readable past its data.
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

}  // inline namespace

}  // namespace gw::vec
