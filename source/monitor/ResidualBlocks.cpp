#include "ResidualParser.h"

#include "ResidualWords.h"

#include <limits>

// Solver lines: an iteration marker with name = value pairs, blocks opened by
// a marker with one residual a line, a block's monitor values and regions,
// and the time step's own quantities (Courant number, deltaT).

using namespace residualwords;

namespace {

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
