#include "ResidualParser.h"

#include "ResidualWords.h"

#include <limits>

// Tables: a line of column names, then rows of numbers, as a solver prints
// them on screen or writes them to a CSV history.

using namespace residualwords;

namespace {

// A column that counts iterations: Iter, or one of several counters nested in
// each other (Time_Iter, Outer_Iter, Inner_Iter).
bool isCounterColumn(std::string_view name)
{
    constexpr std::string_view Suffix = "_iter";
    return isIterationMarker(name)
           || (name.size() > Suffix.size() && equalsIgnoringCase(name.substr(name.size() - Suffix.size()), Suffix));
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

} // namespace

// A line as a table may have it: a row of the table read, a line of words
// that may name the columns of the rows after it, or neither.
ResidualParser::TableRead ResidualParser::parseTableLine(std::string_view line, std::size_t first, bool headerJustBefore)
{
    std::array<std::string_view, MaxTokens> tokens;
    std::size_t count = 0;
    // "# Time  p  Ux": a header written as a comment, as function objects'
    // files have it; such a line is never a row.
    const bool comment = line[first] == '#';
    TableLine kind = tokenize(comment ? line.substr(first + 1) : line, tokens, count);
    if (comment && kind == TableLine::Row)
        kind = TableLine::Neither;
    if (kind == TableLine::Row) {
        // A line of words names the columns when the row below fits it:
        // a column for each name, and the first one named like an iteration
        // unless the row has exactly as many.
        const std::size_t named = candidateHeader_.size();
        if (headerJustBefore && count >= named && (count == named || candidateNamesIteration_))
            takeHeader();
        return parseTableRow(tokens.data(), count) ? TableRead::Row : TableRead::Neither;
    }
    // A sentence ("Rebalancing markers and surface elements.") names nothing.
    if (kind == TableLine::Names && tokens[count - 1].back() != '.') {
        candidateHeader_.assign(tokens.begin(), tokens.begin() + count);
        candidateNamesIteration_ = isIterationMarker(tokens[0]);
        candidateIsPrevious_ = true;
        return TableRead::Names;
    }
    return TableRead::Neither;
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
