#pragma once

#include <QtGlobal>

#include <algorithm>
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

// The first byte of [begin, end) that is not plain text or a CR LF's CR: a
// zero byte, or a CR without an LF right after it (one last in the range
// included); end if none.
inline const char *firstOdd(const char *begin, const char *end)
{
    // Most logs hold no CR at all, and then a search of the library's is
    // fastest; in windows that grow from a line's length, so that what is
    // found close by costs little to find.
    const char *cr = nullptr;
    for (std::size_t window = 256; !cr && begin < end; window = std::min<std::size_t>(2 * window, 64 * 1024)) {
        const char *stop = std::size_t(end - begin) > window ? begin + window : end;
        cr = static_cast<const char *>(std::memchr(begin, '\r', std::size_t(stop - begin)));
        if (const void *zero = std::memchr(begin, '\0', std::size_t((cr ? cr : stop) - begin)))
            return static_cast<const char *>(zero);
        begin = stop;
    }
    if (!cr)
        return end;
    const char *p = cr;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zeros = _mm_setzero_si128();
    const __m128i returns = _mm_set1_epi8('\r');
    const __m128i feeds = _mm_set1_epi8('\n');
    for (; end - p > 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        const unsigned odd = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zeros)))
                             | (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, returns)))
                                & ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(after, feeds))));
        if (odd)
            return p + lowestBit(odd);
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\0' || (*p == '\r' && (p + 1 == end || p[1] != '\n')))
            return p;
    }
    return end;
}

// Copies [in, inEnd) to out, without its CRs, until the input ends or out is
// full at outEnd; moves in past what was taken and returns how many bytes were
// written.
inline qint64 withoutReturns(const char *&in, const char *inEnd, char *out, char *outEnd)
{
    char *const start = out;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i returns = _mm_set1_epi8('\r');
    while (inEnd - in >= 16 && outEnd - out >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
        const unsigned at = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, returns)));
        if (!at) {
            in += 16;
            out += 16;
            continue;
        }
        if (at & (at - 1)) { // CRs close together: byte by byte
            for (int i = 0; i < 16; ++i) {
                *out = in[i];
                out += in[i] != '\r';
            }
            in += 16;
            continue;
        }
        const int kept = lowestBit(at); // the bytes before the CR; those after it are written again
        out += kept;
        in += kept + 1;
    }
#endif
    while (in < inEnd && out < outEnd) {
        if (*in != '\r')
            *out++ = *in;
        ++in;
    }
    return out - start;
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
