#include "ResidualParser.h"

#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>

namespace {

// The log is 8-bit text; only ASCII letters and digits mean anything here.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from = 0)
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
bool parseSimpleNumber(std::string_view token, double &value)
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
Number parseNumber(std::string_view token, double &value)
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

bool isNumber(std::string_view token)
{
    double ignored;
    return parseNumber(token, ignored) != Number::None;
}

// A word that names a column: starts with a letter and is no number.
bool isName(std::string_view token)
{
    if (token.empty() || token.size() > 64 || !isLetter(token.front()))
        return false;
    // Of words, only NaN and infinities are numbers.
    const char first = lower(token.front());
    return (first != 'n' && first != 'i') || !isNumber(token);
}

bool isIterationMarker(std::string_view word)
{
    static constexpr std::string_view markers[] = {"iter", "iteration", "it", "step", "time", "timestep", "cycle"};
    for (std::string_view marker : markers)
        if (equalsIgnoringCase(word, marker))
            return true;
    return false;
}

// A column that counts iterations: Iter, or one of several counters nested in
// each other (Time_Iter, Outer_Iter, Inner_Iter).
bool isCounterColumn(std::string_view name)
{
    constexpr std::string_view Suffix = "_iter";
    return isIterationMarker(name)
           || (name.size() > Suffix.size() && equalsIgnoringCase(name.substr(name.size() - Suffix.size()), Suffix));
}

// A residual printed as its log10, as some solvers write them: rms[Rho],
// max[RhoU], bgs[k], Res[Rho], avg[bgs][0], log(res).
bool namedAsLogResidual(std::string_view name)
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

// The time an iteration took, the clock, the time simulated so far and its
// step, the linear solver's figures: the run's own quantities, no residuals
// and no monitors (Time(sec), WallTime[s], CPU(s), Elapsed, Cur_Time, dt,
// LinSolRes).
bool namedAsRunQuantity(std::string_view name)
{
    static constexpr std::string_view names[] = {"time", "cur_time", "dt", "deltat", "clock", "t_wall", "cpu", "elapsed"};
    for (std::string_view each : names)
        if (equalsIgnoringCase(name, each))
            return true;
    static constexpr std::string_view prefixes[] = {"time(", "time[", "time/", "wall", "cpu(", "cpu_", "cputime", "cpu[",
                                                    "elapsed", "clock", "linsol", "executiontime"};
    for (std::string_view prefix : prefixes)
        if (name.size() >= prefix.size() && equalsIgnoringCase(name.substr(0, prefix.size()), prefix))
            return true;
    return false;
}

// A line that only rules a table off: +-------+, |=====|.
bool isRule(std::string_view line)
{
    std::size_t marks = 0;
    for (char c : line) {
        if (c == '-' || c == '=' || c == '+' || c == '*')
            ++marks;
        else if (!isSpace(c) && c != '|')
            return false;
    }
    return marks >= 3;
}

// The units a solver writes after a time: Time = 0.002s, Time = 0.002 s.
bool isTimeUnit(std::string_view word)
{
    static constexpr std::string_view units[] = {"s", "ms", "us", "min", "h"};
    for (std::string_view unit : units)
        if (word == unit)
            return true;
    return false;
}

// A time with its unit written on: "0.002s", "1.19904e-05s".
bool parseTimeWithUnit(std::string_view token, double &value)
{
    std::size_t digits = token.size();
    while (digits > 0 && isLetter(token[digits - 1]))
        --digits;
    return digits > 0 && digits < token.size() && isTimeUnit(token.substr(digits))
           && parseNumber(token.substr(0, digits), value) == Number::Finite;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Named as what engineers watch beside the residuals: force and moment
// coefficients (Cl, CD, Cmx, Cl_wing, Cd-total), forces, flows, means.
bool namedAsMonitor(std::string_view name)
{
    std::string lowered;
    for (char c : name)
        lowered += lower(c);
    // The part before a qualifier: Cl_wing, Cd-total, CMx(body).
    const std::string_view stem = std::string_view(lowered).substr(0, lowered.find_first_of("_-.(["));
    const bool coefficient = stem.size() >= 2 && stem.size() <= 3 && stem[0] == 'c'
                             && ((std::string_view("ldmspf").find(stem[1]) != std::string_view::npos
                                  && (stem.size() == 2 || std::string_view("xyz").find(stem[2]) != std::string_view::npos))
                                 || (stem.size() == 2 && std::string_view("xyz").find(stem[1]) != std::string_view::npos));
    if (coefficient)
        return true;
    static constexpr std::string_view words[] = {"lift", "drag", "moment", "force", "coef", "torque", "thrust",
                                                 "flow", "mdot", "mean", "average", "avg", "probe", "monitor"};
    for (std::string_view word : words)
        for (std::size_t at = lowered.find(word); at != std::string::npos; at = lowered.find(word, at + 1))
            if (lowered.compare(at + word.size(), 2, "um") != 0) // a moment, not a momentum residual
                return true;
    return false;
}

constexpr std::size_t MaxTokens = ResidualParser::MaxQuantities + 1;

// Between a table's columns: blank space, and the commas, bars and quotes of
// tables written as CSV ("Inner_Iter","rms[Rho]") or drawn (|  Inner_Iter|).
enum SeparatorKind : unsigned char { NoSeparator, Blank, Cell, Quote };
struct ColumnSeparators
{
    SeparatorKind kind[256] = {};
    constexpr ColumnSeparators()
    {
        for (unsigned char c : {' ', '\t', '\f', '\v', '\r'})
            kind[c] = Blank;
        kind[static_cast<unsigned char>(',')] = kind[static_cast<unsigned char>('|')] = Cell;
        kind[static_cast<unsigned char>('"')] = Quote;
    }
};
constexpr ColumnSeparators columnSeparators;
SeparatorKind separatorKind(char c) { return columnSeparators.kind[static_cast<unsigned char>(c)]; }
bool isColumnSeparator(char c) { return separatorKind(c) != NoSeparator; }

// What a line can be to a table: a row (its first column a number), a line
// of names, or neither.
enum class TableLine { Neither, Row, Names };

// Splits at column separators, as far as the line can still be a row or a
// line of names; a table wider than the quantities taken gives its first
// columns, and the rest is left out.
//
// Two commas (or bars) with nothing between them are an empty field, which
// keeps the columns after it in their places; a name in quotes may hold
// blanks and commas ("Pressure Drop, Pa").
TableLine tokenize(std::string_view line, std::array<std::string_view, MaxTokens> &tokens, std::size_t &count)
{
    count = 0;
    bool row = false;
    std::size_t i = 0;
    while (true) {
        std::size_t cells = 0;
        for (SeparatorKind kind; i < line.size() && (kind = separatorKind(line[i])) != NoSeparator && kind != Quote; ++i)
            cells += kind == Cell;
        if (i == line.size() || count == MaxTokens)
            break;
        for (; count > 0 && cells > 1 && count < MaxTokens; --cells)
            tokens[count++] = std::string_view(); // only a row may have these, and only after its first column
        if (count == MaxTokens)
            break;
        std::string_view token;
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            token = line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
            i = close == std::string_view::npos ? line.size() : close + 1;
        } else {
            const std::size_t start = i;
            while (i < line.size() && !isColumnSeparator(line[i]))
                ++i;
            token = line.substr(start, i - start);
        }
        tokens[count++] = token;
        if (count == 1)
            row = isNumber(token);
        if (!row && !isName(token))
            return TableLine::Neither; // a word that names nothing: no more need be split
    }
    if (count < 2)
        return TableLine::Neither;
    return row ? TableLine::Row : TableLine::Names;
}

// A small cursor over a line, for the shapes that are not tables.
struct Scanner
{
    std::string_view line;
    std::size_t at = 0;

    bool atEnd() const { return at >= line.size(); }
    void skip(std::string_view characters)
    {
        while (at < line.size() && (isSpace(line[at]) || characters.find(line[at]) != std::string_view::npos))
            ++at;
    }
    std::string_view word()
    {
        const std::size_t start = at;
        if (at < line.size() && (isLetter(line[at]) || line[at] == '_'))
            while (at < line.size() && !isSpace(line[at]) && line[at] != '=' && line[at] != ':' && line[at] != ',' && line[at] != ';')
                ++at;
        return line.substr(start, at - start);
    }
    bool separator()
    {
        skip({});
        if (at < line.size() && (line[at] == '=' || line[at] == ':')) {
            ++at;
            skip({});
            return true;
        }
        return false;
    }
    Number number(double &value)
    {
        const std::size_t start = at;
        while (at < line.size() && !isSpace(line[at]) && line[at] != ',' && line[at] != ';')
            ++at;
        return parseNumber(line.substr(start, at - start), value);
    }
};

} // namespace

void ResidualParser::feed(const char *data, qint64 size, qint64 at)
{
    if (at >= 0)
        fed_ = at;
    const char *start = data;
    const char *end = data + size;
    while (data < end) {
        if (partial_.empty() && !skippingLongLine_)
            lineStart_ = fed_ + (data - start);
        const char *newline = static_cast<const char *>(std::memchr(data, '\n', std::size_t(end - data)));
        const char *lineEnd = newline ? newline : end;
        const std::size_t length = std::size_t(lineEnd - data);
        if (!skippingLongLine_) {
            if (partial_.size() + length > MaxLineBytes) {
                partial_.clear();
                skippingLongLine_ = true;
            } else if (newline && partial_.empty()) {
                parseLine(std::string_view(data, length));
            } else {
                partial_.append(data, length);
                if (newline) {
                    parseLine(partial_);
                    partial_.clear();
                }
            }
        }
        if (!newline)
            break;
        skippingLongLine_ = false;
        data = newline + 1;
    }
    fed_ += size;
}

void ResidualParser::clear()
{
    *this = ResidualParser();
}

void ResidualParser::takePoints(std::vector<ResidualPoint> &into)
{
    into.clear();
    into.swap(points_);
}

std::vector<ResidualPoint> ResidualParser::takePoints()
{
    std::vector<ResidualPoint> taken;
    takePoints(taken);
    return taken;
}

namespace {
// Whether line holds word as a word of its own (any case): "Warning:",
// "*** ERROR", but not "errors" (a continuity errors line is no error).
bool holdsWord(std::string_view line, std::string_view word)
{
    const char first = word[0];
    for (std::size_t at = 0; at + word.size() <= line.size(); ++at) {
        const char c = line[at];
        if (c != first && c != first - ('a' - 'A'))
            continue;
        if (!equalsIgnoringCase(line.substr(at, word.size()), word))
            continue;
        const bool startsWord = at == 0 || !std::isalnum(static_cast<unsigned char>(line[at - 1]));
        const std::size_t end = at + word.size();
        const bool endsWord = end == line.size() || !std::isalnum(static_cast<unsigned char>(line[end]));
        if (startsWord && endsWord)
            return true;
    }
    return false;
}
} // namespace

void ResidualParser::parseLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1); // a line ended as on Windows
    if (parseResiduals(line))
        return;
    // Most lines hold neither word at all: that is found fast.
    if (findIgnoringCase(line, "error") != std::string_view::npos && holdsWord(line, "error"))
        mark(LogMark::Error);
    else if (findIgnoringCase(line, "warning") != std::string_view::npos && holdsWord(line, "warning"))
        mark(LogMark::Warning);
}

void ResidualParser::mark(LogMark::Kind kind)
{
    marks_.push_back({kind, lineStart_, points_.size()});
}

std::vector<LogMark> ResidualParser::takeMarks()
{
    std::vector<LogMark> marks;
    marks.swap(marks_);
    return marks;
}

// Whether the line gave residuals (or was a table's header).
bool ResidualParser::parseResiduals(std::string_view line)
{
    std::size_t first = 0;
    while (first < line.size() && isSpace(line[first]))
        ++first;
    if (first == line.size() || isRule(line.substr(first)))
        return true; // blank lines and rules separate nothing
    const bool headerJustBefore = candidateIsPrevious_;
    candidateIsPrevious_ = false;
    if (parseRunLine(line.substr(first)))
        return true;

    std::array<std::string_view, MaxTokens> tokens;
    std::size_t count = 0;
    // "# Time  p  Ux": a header written as a comment, as function objects'
    // files have it; such a line is never a row.
    const bool comment = line[first] == '#';
    TableLine kind = tokenize(comment ? line.substr(first + 1) : line, tokens, count);
    if (comment && kind == TableLine::Row)
        kind = TableLine::Neither;
    if (kind != TableLine::Neither) {
        if (kind == TableLine::Row) {
            // A line of words names the columns when the row below fits it:
            // a column for each name, and the first one named like an iteration
            // unless the row has exactly as many.
            const std::size_t named = candidateHeader_.size();
            if (headerJustBefore && count >= named && (count == named || candidateNamesIteration_))
                takeHeader();
            if (parseTableRow(tokens.data(), count))
                return true;
        } else {
            // A sentence ("Rebalancing markers and surface elements.") names nothing.
            if (tokens[count - 1].back() != '.') {
                candidateHeader_.assign(tokens.begin(), tokens.begin() + count);
                candidateNamesIteration_ = isIterationMarker(tokens[0]);
                candidateIsPrevious_ = true;
                if (inBlock_ && parseRegionLine(line))
                    return true;
                return false; // a line of words may still be a warning
            }
        }
    }
    if (parseMarkerLine(line))
        return true;
    return inBlock_ && (parseBlockLine(line) || parseRegionLine(line) || parseBlockPairs(line));
}

// The candidate header names the table's columns from now on. Its first
// column is the iteration; further counters right after it (Time_Iter,
// Outer_Iter, Inner_Iter) are counters too, not quantities. A table that
// gives residuals as their log10 gives nothing else as a residual: its other
// columns are monitors (coefficients, flows) or the run's own (a wall time).
void ResidualParser::takeHeader()
{
    if (candidateHeader_ == headerNames_)
        return; // printed again: the counters go on
    headerNames_ = candidateHeader_;
    counters_ = 1;
    while (counters_ < headerNames_.size() && isCounterColumn(headerNames_[counters_]))
        ++counters_;
    counterValues_.assign(counters_, 0);
    counterMoved_.assign(counters_, false);
    counterRows_ = 0;
    bool logResiduals = false;
    for (const std::string &name : headerNames_)
        logResiduals = logResiduals || namedAsLogResidual(name);
    header_.assign(headerNames_.size() - 1, -1);
    for (std::size_t i = counters_; i < headerNames_.size(); ++i) {
        const int index = quantity(headerNames_[i]);
        header_[i - 1] = index;
        if (index < 0)
            continue;
        if (!runQuantities_[std::size_t(index)] && logResiduals && !logResidual_[std::size_t(index)])
            monitors_[std::size_t(index)] = true;
    }
}

// Of nested counters, the outermost one that has moved counts the
// iterations: a steady run's Time_Iter stays 0 while Inner_Iter counts; an
// unsteady run's Time_Iter counts its steps, and of each step's inner
// iterations the first row counts (as the first residual of a block does).
// false for a row to pass over.
bool ResidualParser::countRow(const std::string_view *tokens, double &iteration)
{
    std::size_t outermost = counters_;
    for (std::size_t i = 0; i < counters_; ++i) {
        double value;
        if (parseNumber(tokens[i], value) != Number::Finite)
            return false;
        if (counterRows_ > 0 && value != counterValues_[i])
            counterMoved_[i] = true;
        if (counterMoved_[i] && outermost == counters_)
            outermost = i;
        const bool repeated = counterRows_ > 0 && value == counterValues_[i];
        counterValues_[i] = value;
        if (i == outermost && i + 1 < counters_ && repeated)
            outermost = counters_ + 1; // an inner iteration of the same step
    }
    ++counterRows_;
    if (outermost == counters_ + 1)
        return false;
    // An outer counter that moves and counts time: time steps of an unsteady run.
    if (outermost + 1 < counters_ && startsWithIgnoringCase(headerNames_[outermost], "time"))
        counting_ = LogCounting::Time;
    iteration = counterValues_[outermost == counters_ ? 0 : outermost];
    return true;
}

// A row under the table's header: the iteration, then a value per column.
// Columns that are not numbers (a time of day, say) end the row's values.
bool ResidualParser::parseTableRow(const std::string_view *tokens, std::size_t count)
{
    if (header_.empty())
        return false;
    double iteration;
    if (count < counters_)
        return false;
    if (counters_ > 1) {
        if (!countRow(tokens, iteration))
            return true;
    } else if (parseNumber(tokens[0], iteration) != Number::Finite) {
        return false;
    }
    for (std::size_t i = counters_; i < count && i <= header_.size(); ++i) {
        if (tokens[i].empty())
            continue; // an empty field: nothing for its column this time
        double value;
        const Number kind = parseNumber(tokens[i], value);
        if (kind == Number::None) {
            if (tokens[i] == "N/A" || tokens[i] == "n/a" || tokens[i] == "-")
                continue; // not solved for this time: OpenFOAM's residuals file says so
            if (tokens[i].size() >= 3 && tokens[i].find_first_not_of('*') == std::string_view::npos) {
                // Fortran's asterisks: a number too large for its field.
                if (header_[i - 1] >= 0)
                    add(header_[i - 1], iteration, std::numeric_limits<double>::infinity());
                continue;
            }
            break;
        }
        if (header_[i - 1] >= 0)
            add(header_[i - 1], iteration, kind == Number::Finite ? value : std::numeric_limits<double>::quiet_NaN());
    }
    return true;
}

// "Iter 12  p = 1.2e-03  U: 4.5e-04" gives a point per pair; "Time = 0.005"
// alone opens a block.
bool ResidualParser::parseMarkerLine(std::string_view line)
{
    Scanner scan{line};
    scan.skip({});
    const std::string_view marker = scan.word();
    if (!isIterationMarker(marker))
        return false;
    const bool time = equalsIgnoringCase(marker, "time");
    scan.separator();
    scan.skip("#");
    double iteration;
    const std::size_t numberAt = scan.at;
    if (scan.number(iteration) != Number::Finite
        && !(time && parseTimeWithUnit(line.substr(numberAt, scan.at - numberAt), iteration)))
        return false;
    scan.skip(",;");
    if (time && !scan.atEnd()) {
        Scanner unit = scan;
        if (isTimeUnit(unit.word())) {
            unit.skip({});
            if (unit.atEnd())
                scan = unit;
        }
    }
    if (scan.atEnd()) {
        if (time && counting_ == LogCounting::Unknown)
            counting_ = LogCounting::Iterations; // until a time step says otherwise
        openBlock(iteration);
        return true;
    }
    for (const Pending &run : pending_)
        add(run.quantity, iteration, run.value, run.line);
    pending_.clear();
    bool any = false;
    while (!scan.atEnd()) {
        const std::string_view name = scan.word();
        if (name.empty() || !scan.separator())
            break;
        double value;
        const Number kind = scan.number(value);
        if (kind == Number::None)
            break;
        any = true;
        add(quantity(name), iteration, kind == Number::Finite ? value : std::numeric_limits<double>::quiet_NaN());
        scan.skip(",;");
    }
    return any;
}

// One quantity per line inside a block: "Solving for Ux, Initial residual = 0.0012, ..."
// names Ux; a line without "for" is named by its first word.
bool ResidualParser::parseBlockLine(std::string_view line)
{
    const std::size_t residual = findIgnoringCase(line, "residual");
    if (residual == std::string_view::npos)
        return false;
    Scanner value{line, residual + std::strlen("residual")};
    if (!value.separator())
        return false;
    double number;
    const Number kind = value.number(number);
    if (kind == Number::None)
        return false;

    Scanner name{line};
    const std::size_t forWord = findIgnoringCase(line.substr(0, residual), " for ");
    if (forWord != std::string_view::npos)
        name.at = forWord + std::strlen(" for ");
    name.skip({});
    // Of a run of several regions, each region's own: "h (heater)".
    const std::string_view word = name.word();
    const int index = region_.empty() ? quantity(word) : quantity(std::string(word) + " (" + region_ + ')');
    if (index >= 0)
        residuals_[std::size_t(index)] = true;
    addInBlock(index, kind == Number::Finite ? number : std::numeric_limits<double>::quiet_NaN());
    return true;
}

// "Solving for solid region heater": the residuals after it, to the next
// such line or the step's end, are that region's (chtMultiRegionFoam).
bool ResidualParser::parseRegionLine(std::string_view line)
{
    Scanner scan{line};
    scan.skip({});
    constexpr std::string_view Solving = "Solving for ";
    if (!startsWith(line.substr(scan.at), Solving))
        return false;
    const std::size_t region = line.find(" region ", scan.at + Solving.size());
    if (region == std::string_view::npos)
        return false;
    scan.at = region + std::strlen(" region ");
    scan.skip({});
    const std::size_t start = scan.at;
    while (!scan.atEnd() && !isSpace(line[scan.at]))
        ++scan.at;
    const std::string_view name = line.substr(start, scan.at - start);
    scan.skip({});
    if (name.empty() || name.size() > 32 || !scan.atEnd())
        return false;
    region_.assign(name);
    return true;
}

// "Cl = 0.342" or "Cd: 0.0123, Cm: -0.01" alone on a line inside a block: a
// value watched beside the residuals. Anything else on the line (a unit, a
// word) and it is not read.
bool ResidualParser::parseBlockPairs(std::string_view line)
{
    constexpr std::size_t MaxPairs = 16;
    std::array<std::pair<std::string_view, double>, MaxPairs> pairs;
    std::size_t count = 0;
    Scanner scan{line};
    scan.skip({});
    while (!scan.atEnd()) {
        const std::string_view name = scan.word();
        if (name.empty() || !scan.separator() || count == MaxPairs)
            return false;
        double value;
        const Number kind = scan.number(value);
        if (kind == Number::None)
            return false;
        pairs[count++] = {name, kind == Number::Finite ? value : std::numeric_limits<double>::quiet_NaN()};
        scan.skip(",;");
        if (count == 1 && !scan.atEnd() && !isLetter(scan.line[scan.at]) && scan.line[scan.at] != '_') {
            // "Cd: 0.42 0.41 0.01 0" (tabs between): a total, then its parts (pressure, viscous, ...).
            while (!scan.atEnd()) {
                double part;
                if (scan.number(part) == Number::None)
                    return false;
                scan.skip(",;");
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int index = quantity(pairs[i].first);
        if (index >= 0)
            monitors_[std::size_t(index)] = true;
        addInBlock(index, pairs[i].second);
    }
    return count > 0;
}

// "Courant Number mean: 0.08 max: 0.74" (and "Interface Courant Number ..."
// of a two-phase run) and "deltaT = 0.001", as OpenFOAM prints them before
// each time step. Anything else on the line and it is not one of them.
bool ResidualParser::parseRunLine(std::string_view line)
{
    const char first = line.empty() ? '\0' : line[0];
    if (first == 'd') {
        if (!startsWith(line, "deltaT"))
            return false;
        Scanner scan{line, std::strlen("deltaT")};
        double value;
        if (!scan.separator() || scan.number(value) != Number::Finite)
            return false;
        scan.skip({});
        if (!scan.atEnd())
            return false;
        addRun(quantity("deltaT"), value);
        return true;
    }
    if (first != 'C' && first != 'I')
        return false;
    constexpr std::string_view Courant = "Courant Number";
    std::string_view prefix = "Courant";
    std::size_t at = 0;
    if (startsWith(line, "Interface ")) {
        prefix = "Interface Courant";
        at = std::strlen("Interface ");
    }
    const std::size_t after = at + Courant.size();
    if (line.compare(at, Courant.size(), Courant) != 0 || after >= line.size() || !isSpace(line[after]))
        return false;
    constexpr std::size_t MaxPairs = 4;
    std::array<std::pair<std::string_view, double>, MaxPairs> pairs;
    std::size_t count = 0;
    Scanner scan{line, after};
    scan.skip({});
    while (!scan.atEnd()) {
        const std::string_view name = scan.word();
        double value;
        if (name.empty() || count == MaxPairs || !scan.separator() || scan.number(value) != Number::Finite)
            return false;
        pairs[count++] = {name, value};
        scan.skip(",;");
    }
    std::string name(prefix);
    for (std::size_t i = 0; i < count; ++i) {
        name.resize(prefix.size());
        name += ' ';
        name += pairs[i].first;
        addRun(quantity(name), pairs[i].second);
    }
    return count > 0;
}

// In a block that has read nothing else yet (the solver printed it after the
// marker), it is the block's; otherwise it waits for the next marker.
void ResidualParser::addRun(int index, double value)
{
    if (index < 0)
        return;
    runQuantities_[std::size_t(index)] = true;
    counting_ = LogCounting::Time; // a time step: an unsteady run
    if (inBlock_ && !blockHasValues_) {
        if (seenInBlock_.size() <= std::size_t(index))
            seenInBlock_.resize(std::size_t(index) + 1, false);
        if (!seenInBlock_[std::size_t(index)]) {
            seenInBlock_[std::size_t(index)] = true;
            add(index, blockIteration_, value);
        }
        return;
    }
    for (Pending &run : pending_) {
        if (run.quantity == index) {
            run = {index, value, lineStart_};
            return;
        }
    }
    pending_.push_back({index, value, lineStart_});
}

// A marker alone on its line: the step's run quantities read before it are
// its first values.
void ResidualParser::openBlock(double iteration)
{
    inBlock_ = true;
    region_.clear();
    blockHasValues_ = false;
    blockIteration_ = iteration;
    seenInBlock_.assign(seenInBlock_.size(), false);
    for (const Pending &run : pending_) {
        if (seenInBlock_.size() <= std::size_t(run.quantity))
            seenInBlock_.resize(std::size_t(run.quantity) + 1, false);
        seenInBlock_[std::size_t(run.quantity)] = true;
        add(run.quantity, iteration, run.value, run.line);
    }
    pending_.clear();
}

// The first value of a quantity in a block counts.
void ResidualParser::addInBlock(int index, double value)
{
    if (index < 0)
        return;
    blockHasValues_ = true;
    if (seenInBlock_.size() <= std::size_t(index))
        seenInBlock_.resize(std::size_t(index) + 1, false);
    if (seenInBlock_[std::size_t(index)])
        return;
    seenInBlock_[std::size_t(index)] = true;
    add(index, blockIteration_, value);
}

int ResidualParser::quantity(std::string_view name)
{
    if (name.empty() || name.size() > 64)
        return -1;
    const std::string key(name);
    const auto found = indexOf_.find(key);
    if (found != indexOf_.end())
        return found->second;
    if (quantities_.size() >= MaxQuantities)
        return -1;
    quantities_.append(QString::fromLatin1(name.data(), qsizetype(name.size())));
    logResidual_.push_back(namedAsLogResidual(name));
    residuals_.push_back(logResidual_.back());
    monitors_.push_back(!logResidual_.back() && namedAsMonitor(name));
    runQuantities_.push_back(namedAsRunQuantity(name));
    indexOf_.emplace(key, int(quantities_.size() - 1));
    return int(quantities_.size() - 1);
}

void ResidualParser::add(int quantity, double iteration, double value, qint64 line)
{
    if (quantity < 0)
        return;
    if (logResidual_[std::size_t(quantity)] && std::isfinite(value))
        value = std::pow(10.0, value);
    points_.push_back({quantity, iteration, value, line >= 0 ? line : lineStart_});
    if (value < 0)
        monitors_[std::size_t(quantity)] = true;
    if (!std::isfinite(value) && (marks_.empty() || marks_.back().line != lineStart_))
        mark(LogMark::NotANumber); // once per line
}
