#pragma once

// The words and numbers of a log as the residual reader sees them: shared by
// its readers of tables and of solver lines, and inline, as they run for
// every token of every line.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace residualwords {

// The log is 8-bit text; only ASCII letters and digits mean anything here.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }
inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

inline std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from = 0)
{
    if (needle.empty())
        return from <= text.size() ? from : std::string_view::npos;
    // From one place where the first letter is, in either case, to the next.
    const char first = lower(needle.front());
    const char other = isLetter(first) ? char(first - 'a' + 'A') : first;
    const char *const end = text.data() + text.size();
    const auto next = [end](const char *from, char c) {
        const void *found = from < end ? std::memchr(from, c, std::size_t(end - from)) : nullptr;
        return found ? static_cast<const char *>(found) : end;
    };
    const char *lowerAt = next(text.data() + std::min(from, text.size()), first);
    const char *upperAt = other == first ? end : next(text.data() + std::min(from, text.size()), other);
    while (true) {
        const char *at = std::min(lowerAt, upperAt);
        const std::size_t offset = std::size_t(at - text.data());
        if (at == end || offset + needle.size() > text.size())
            return std::string_view::npos;
        if (equalsIgnoringCase(text.substr(offset, needle.size()), needle))
            return offset;
        if (at == lowerAt)
            lowerAt = next(at + 1, first);
        else
            upperAt = next(at + 1, other);
    }
}

enum class Number { None, Finite, NotFinite };

// The common case, digits with a point and an exponent (E or Fortran's D),
// without the general parser: a mantissa of up to 15 digits and a power of
// ten up to 22 are exact in a double, so one multiplication or division
// rounds correctly. false when the token is anything else.
inline bool parseSimpleNumber(std::string_view token, double &value)
{
    static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::size_t i = 0;
    const bool negative = token[0] == '-';
    if (negative)
        ++i;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int exponent = 0;
    const std::size_t integerStart = i;
    for (; i < token.size() && isDigit(token[i]); ++i, ++digits)
        mantissa = mantissa * 10 + std::uint64_t(token[i] - '0');
    bool anyDigit = i > integerStart;
    if (i < token.size() && token[i] == '.') {
        const std::size_t fractionStart = ++i;
        for (; i < token.size() && isDigit(token[i]); ++i, ++digits) {
            mantissa = mantissa * 10 + std::uint64_t(token[i] - '0');
            --exponent;
        }
        anyDigit = anyDigit || i > fractionStart;
    }
    if (!anyDigit || digits > 15)
        return false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E' || token[i] == 'd' || token[i] == 'D')) {
        ++i;
        bool negativeExponent = false;
        if (i < token.size() && (token[i] == '-' || token[i] == '+'))
            negativeExponent = token[i++] == '-';
        const std::size_t exponentStart = i;
        int written = 0;
        for (; i < token.size() && isDigit(token[i]) && written < 1000; ++i)
            written = written * 10 + (token[i] - '0');
        if (i == exponentStart)
            return false;
        exponent += negativeExponent ? -written : written;
    }
    if (i != token.size() || exponent < -22 || exponent > 22)
        return false;
    value = exponent < 0 ? double(mantissa) / Powers[-exponent] : double(mantissa) * Powers[exponent];
    if (negative)
        value = -value;
    return true;
}

// A whole token as a number: C form, Fortran's D exponent, NaN and infinities
// as C libraries and Fortran runtimes print them.
inline Number parseNumber(std::string_view token, double &value)
{
    if (!token.empty() && token.front() == '+')
        token.remove_prefix(1);
    if (token.empty() || token.size() > 64)
        return Number::None;
    if (parseSimpleNumber(token, value))
        return Number::Finite;
    const char *end = token.data() + token.size();
    auto [stop, error] = std::from_chars(token.data(), end, value);
    if (error != std::errc() || stop != end) {
        // 1.0D-03, or what a runtime writes for a NaN: 1.#QNAN, -1.#IND.
        std::array<char, 64> copy{};
        bool changed = false;
        for (std::size_t i = 0; i < token.size(); ++i) {
            copy[i] = token[i];
            if ((token[i] == 'D' || token[i] == 'd') && i > 0 && (isDigit(token[i - 1]) || token[i - 1] == '.')) {
                copy[i] = 'e';
                changed = true;
            }
        }
        const auto retry = changed ? std::from_chars(copy.data(), copy.data() + token.size(), value)
                                   : std::from_chars_result{token.data(), std::errc::invalid_argument};
        if (!changed || retry.ec != std::errc() || retry.ptr != copy.data() + token.size()) {
            const bool signedDigit = isDigit(token.front()) || (token.front() == '-' && token.size() > 1 && isDigit(token[1]));
            return signedDigit && token.find(".#") != std::string_view::npos ? Number::NotFinite : Number::None;
        }
    }
    return std::isfinite(value) ? Number::Finite : Number::NotFinite;
}

inline bool isNumber(std::string_view token)
{
    double ignored;
    return parseNumber(token, ignored) != Number::None;
}

// A word that names a column: starts with a letter and is no number.
inline bool isName(std::string_view token)
{
    if (token.empty() || token.size() > 64 || !isLetter(token.front()))
        return false;
    // Of words, only NaN and infinities are numbers.
    const char first = lower(token.front());
    return (first != 'n' && first != 'i') || !isNumber(token);
}

inline bool isIterationMarker(std::string_view word)
{
    static constexpr std::string_view markers[] = {"iter", "iteration", "it", "step", "time", "timestep", "cycle"};
    for (std::string_view marker : markers)
        if (equalsIgnoringCase(word, marker))
            return true;
    return false;
}

// A residual printed as its log10, as some solvers write them: rms[Rho],
// max[RhoU], bgs[k], Res[Rho], avg[bgs][0], log(res).
inline bool namedAsLogResidual(std::string_view name)
{
    static constexpr std::string_view prefixes[] = {"rms[", "max[", "bgs[", "res[", "avg["};
    for (std::string_view prefix : prefixes)
        if (name.size() > prefix.size() + 1 && equalsIgnoringCase(name.substr(0, prefix.size()), prefix) && name.back() == ']')
            return true;
    // Or says so: log(res), log10(res).
    for (std::string_view prefix : {std::string_view("log("), std::string_view("log10(")})
        if (name.size() > prefix.size() + 1 && equalsIgnoringCase(name.substr(0, prefix.size()), prefix) && name.back() == ')')
            return true;
    return false;
}

inline bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

inline bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace residualwords
