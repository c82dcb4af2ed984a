#pragma once

#include <QtGlobal>

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// Line breaks found 64 bytes at a time: a log's lines are short, and a call
// of memchr per line costs more than the line.
namespace LineBreaks {

// Bit i set where p[i] is '\n', for the 64 bytes from p.
inline quint64 maskOf64(const char *p)
{
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i breaks = _mm_set1_epi8('\n');
    const auto bits = [&](int at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
        return quint64(quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, breaks))));
    };
    return bits(0) | bits(16) << 16 | bits(32) << 32 | bits(48) << 48;
#else
    quint64 mask = 0;
    for (int i = 0; i < 64; ++i)
        mask |= quint64(p[i] == '\n') << i;
    return mask;
#endif
}

inline int lowestBit(quint64 mask)
{
#if defined(__GNUC__)
    return __builtin_ctzll(mask);
#else
    int bit = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++bit;
    }
    return bit;
#endif
}

inline int highestBit(quint64 mask)
{
#if defined(__GNUC__)
    return 63 - __builtin_clzll(mask);
#else
    int bit = 63;
    while (!(mask >> bit))
        --bit;
    return bit;
#endif
}

inline int bitCount(quint64 mask)
{
    // Without an instruction for it in the baseline instruction set, the
    // library's call costs more than this.
    mask -= (mask >> 1) & 0x5555555555555555ull;
    mask = (mask & 0x3333333333333333ull) + ((mask >> 2) & 0x3333333333333333ull);
    mask = (mask + (mask >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return int((mask * 0x0101010101010101ull) >> 56);
}

// How many '\n' there are in [begin, end).
inline qint64 count(const char *begin, const char *end)
{
    qint64 n = 0;
    const char *p = begin;
    for (; end - p >= 64; p += 64)
        n += bitCount(maskOf64(p));
    for (; p < end; ++p)
        n += *p == '\n';
    return n;
}

} // namespace LineBreaks
