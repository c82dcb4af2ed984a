#include "ResidualParser.h"

#include "ResidualWords.h"

#include <cctype>
#include <cmath>
#include <cstring>

// What all shapes share: lines taken from the text fed, quantities named and
// kept, points and marks handed out. The shapes themselves are read in
// ResidualTable.cpp (tables) and ResidualBlocks.cpp (solver lines and blocks).

using namespace residualwords;

namespace {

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

    switch (parseTableLine(line, first, headerJustBefore)) {
    case TableRead::Row:
        return true;
    case TableRead::Names:
        // A line of words may still be a warning, or name the block's region.
        return inBlock_ && parseRegionLine(line);
    case TableRead::Neither:
        break;
    }
    if (parseMarkerLine(line))
        return true;
    return inBlock_ && (parseBlockLine(line) || parseRegionLine(line) || parseBlockPairs(line));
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
