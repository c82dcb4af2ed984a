#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <vector>

// The values of a sweep: a column per parameter, a row per case, each value
// the text that goes in the script.
struct SweepTable
{
    QStringList parameters;
    std::vector<QStringList> rows;

    bool operator==(const SweepTable &other) const { return parameters == other.parameters && rows == other.rows; }
};

namespace Sweep {

// The most cases a sweep holds.
constexpr int MaxCases = 10000;

// One parameter's values as written: items between commas, each a value or a
// range start:step:end (its end included, its numbers written with as many
// decimals as the range's most); an item in double quotes is taken as it is,
// commas and colons included ("" for a quote). Empty, with why in problem,
// when the text is no such list.
QStringList expandValues(const QString &text, QString *problem);

// Every combination of the parameters' values, the first parameter's
// changing slowest; or row by row, the lists of one length.
SweepTable everyCombination(const QStringList &parameters, const std::vector<QStringList> &values, QString *problem);
SweepTable rowByRow(const QStringList &parameters, const std::vector<QStringList> &values, QString *problem);

// A table as a spreadsheet pastes it (tabs between cells) or a CSV file holds
// it (commas or semicolons), the parameters' names in its first row; quoted
// cells may hold the separator, quotes ("") and line breaks.
SweepTable readDelimited(const QString &text, QString *problem);
// The table as CSV, commas between cells, quoted where needed.
QString writeCsv(const QStringList &header, const std::vector<QStringList> &rows);
QString csvCell(const QString &text);
} // namespace Sweep
