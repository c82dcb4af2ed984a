#pragma once

#include "LogCounting.h"

#include <QStringList>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One residual read from a log: of which quantity, at which iteration (or
// time), and its value.
struct ResidualPoint
{
    int quantity; // index into ResidualParser::quantities()
    double iteration;
    double value;
    qint64 line = -1; // where the log line it was read from starts (see ResidualParser::feed)
};

// A line of the log worth a mark on the plot: a warning, an error, or a
// residual that is not a number. It came after the first afterPoints points
// of the same take, so it belongs at their iteration.
struct LogMark
{
    enum Kind { Warning, Error, NotANumber };
    Kind kind;
    qint64 line;              // where the line starts (see ResidualParser::feed)
    std::size_t afterPoints;
};

// Recognises solver residuals in a log as it is read, without being told the
// log's format. Three shapes are understood:
//
//   a table: a line of column names, then rows of numbers whose first column
//   is the iteration (the header may come again every so often);
//
//     iter         mass   u-momentum
//        1   1.0000e+00   3.2000e-02
//
//   Its columns may be apart by blanks, commas or bars, its names quoted, as
//   in a CSV history or a table drawn on screen; further counters after the
//   first (Time_Iter, Outer_Iter, Inner_Iter) count nested iterations, and
//   the outermost that moves counts the rows (of an unsteady run's inner
//   iterations, the first of each step). Residuals named rms[Rho], max[..],
//   bgs[..] or Res[..] are their log10, and read as 10^value; beside them the
//   table's other columns are monitors, and a wall time (Time(sec)) the run's.
//
//   one line per iteration, a marker and then name = value (or name: value) pairs;
//
//     Iter 12  p = 1.2e-03  U = 4.5e-04  k: 3.1e-05
//
//   blocks that open with an iteration or time marker line and then give one
//   quantity per line; the first residual of each quantity in a block counts.
//
//     Time = 12
//     smoothSolver:  Solving for Ux, Initial residual = 0.0012, Final residual = 1e-06
//
//   A time marker may carry its unit (Time = 0.002s, Time = 0.002 s).
//   Inside a block, a line of nothing but name = value pairs (Cl = 0.342,
//   Cd: 0.0123) gives a value of that name at the block's iteration; so does
//   a name with a row of numbers (Cd: 0.42 0.40 0.02 0, a total and its
//   parts), the first of them.
//
// The time step's own quantities, the Courant number and deltaT (Courant
// Number mean: 0.08 max: 0.74, deltaT = 0.001), are run quantities: neither
// residuals nor monitors. They are printed ahead of the marker of the step
// they set, and go to that step; one printed in a block before any residual
// of it belongs to that block.
//
// Lines that fit none of these are ignored. Numbers may be in Fortran form
// (1.0D-03); NaN and infinities (as C libraries and Fortran runtimes print
// them) give a point whose value is NaN: the quantity broke there.
// Text may arrive in pieces of any size: a line is read once it is complete.
class ResidualParser
{
public:
    // Beyond these a log is not what this is for; the rest is ignored.
    static constexpr int MaxQuantities = 64;
    static constexpr std::size_t MaxLineBytes = 64 * 1024;

    // More of the log: '\n' ends a line. at, if given, is where data starts
    // in the caller's text; each point then tells where its line started.
    void feed(const char *data, qint64 size, qint64 at = -1);
    // Forgets everything, for a log read again from its start.
    void clear();

    // The names seen so far, in the order they first came.
    const QStringList &quantities() const { return quantities_; }
    // Whether a quantity is plainly no residual but a value watched as the run
    // goes (a monitor): named as a coefficient, a force, a moment or a flow
    // (Cl, Cd, CMx, lift, massFlow), read from a block's name = value line
    // rather than a residual line, or negative once (a residual never is).
    // Once a monitor, always one.
    bool isMonitor(int quantity) const
    {
        return quantity >= 0 && std::size_t(quantity) < monitors_.size() && monitors_[std::size_t(quantity)]
               && !runQuantities_[std::size_t(quantity)];
    }
    // Whether a quantity is one of the time step's own (the Courant number,
    // deltaT): the run's, neither a residual nor a monitor.
    bool isRunQuantity(int quantity) const
    {
        return quantity >= 0 && std::size_t(quantity) < runQuantities_.size() && runQuantities_[std::size_t(quantity)];
    }
    // What the log's counter counts, as far as the log says: a time once the
    // time step's own quantities (Courant, deltaT) or a time counter that
    // moves (Time_Iter) were read; iterations for blocks opened by a time
    // marker without them (a steady run may step a pseudo-time); else unknown.
    LogCounting counting() const { return counting_; }
    // Whether a quantity was read as a residual by its form (a solver's
    // "residual =" line, a log10 residual's name): never a monitor.
    bool isResidual(int quantity) const
    {
        return quantity >= 0 && std::size_t(quantity) < residuals_.size() && residuals_[std::size_t(quantity)];
    }
    // The points read since the last call, in the log's order.
    std::vector<ResidualPoint> takePoints();
    // The same into a vector of the caller's, whose room is kept for the next points.
    void takePoints(std::vector<ResidualPoint> &into);
    bool hasNewPoints() const { return !points_.empty() || !marks_.empty(); }
    // The marks read since the last take of points, in the log's order; take
    // them before the next points.
    std::vector<LogMark> takeMarks();

private:
    void parseLine(std::string_view line);
    bool parseResiduals(std::string_view line);
    void mark(LogMark::Kind kind);
    int quantity(std::string_view name);
    void add(int quantity, double iteration, double value, qint64 line = -1);
    // Tables (ResidualTable.cpp).
    enum class TableRead { Neither, Row, Names };
    TableRead parseTableLine(std::string_view line, std::size_t first, bool headerJustBefore);
    void takeHeader();
    bool countRow(const std::string_view *tokens, double &iteration);
    bool parseTableRow(const std::string_view *tokens, std::size_t count);
    // Solver lines and blocks (ResidualBlocks.cpp).
    bool parseRunLine(std::string_view line);
    void addRun(int quantity, double value);
    void openBlock(double iteration);
    bool parseMarkerLine(std::string_view line);
    bool parseBlockLine(std::string_view line);
    bool parseBlockPairs(std::string_view line);
    bool parseRegionLine(std::string_view line);
    void addInBlock(int quantity, double value);

    std::vector<LogMark> marks_;
    std::string partial_;           // the start of a line not yet complete
    qint64 fed_ = 0;                // where the next byte fed starts, in the caller's text
    qint64 lineStart_ = -1;         // where the line being read started
    bool skippingLongLine_ = false; // inside a line longer than MaxLineBytes

    std::vector<std::string> candidateHeader_; // the last line that could name columns
    bool candidateIsPrevious_ = false;         // and it came just before this one
    bool candidateNamesIteration_ = false;     // its first column is named like an iteration
    std::vector<std::string> headerNames_;     // the table's header line
    std::vector<int> header_;                  // the quantities of its columns after the first; -1 for none
    std::size_t counters_ = 1;                 // its leading columns that count iterations
    std::vector<double> counterValues_;        // in the last row
    std::vector<bool> counterMoved_;           // since the header
    qint64 counterRows_ = 0;

    bool inBlock_ = false;
    bool blockHasValues_ = false; // a residual or a monitor was read in the block
    double blockIteration_ = 0;
    std::string region_; // of a run of several regions, the one being solved
    std::vector<bool> seenInBlock_;

    // Run quantities read since the block's values, waiting for the marker
    // of the step they belong to: the last value of each, and its line.
    struct Pending
    {
        int quantity;
        double value;
        qint64 line;
    };
    std::vector<Pending> pending_;

    QStringList quantities_;
    std::vector<bool> monitors_;
    std::vector<bool> runQuantities_;
    std::vector<bool> logResidual_; // printed as its log10
    std::vector<bool> residuals_;   // see isResidual
    LogCounting counting_ = LogCounting::Unknown;
    std::unordered_map<std::string, int> indexOf_;
    std::vector<ResidualPoint> points_;
};
