/*
 * Turns typed lists, ranges and delimited text into tables of values, and writes rows back out as
 * CSV. expandValues() splits a text at commas and expands its start:step:end items;
 * everyCombination() and rowByRow() are two ways to join such lists into rows. readDelimited()
 * makes a table straight from text whose first row holds the names. The functions that take a
 * problem pointer write through it unchecked, so it must not be null, and a message in it means
 * the result is not to be used.
 */
#include "SweepTable.h"

#include <QRegularExpression>

#include <cmath>

namespace Sweep {
namespace {
int decimalsOf(const QString &number)
{
    const qsizetype exponent = number.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    const QString mantissa = exponent < 0 ? number : number.left(exponent);
    const qsizetype point = mantissa.indexOf(QLatin1Char('.'));
    int decimals = point < 0 ? 0 : int(mantissa.size() - point - 1);
    // The exponent shifts the point: 2.50e-3 has 2 - (-3) = 5 decimals, and 1.5e3 has 1 - 3, which
    // becomes 0 below.
    if (exponent >= 0)
        decimals -= number.mid(exponent + 1).toInt();
    return std::max(0, decimals);
}

// start:step:end, its values; false when item is no range.
bool expandRange(const QString &item, QStringList *values, QString *problem)
{
    static const QRegularExpression range(QStringLiteral(
        R"(^\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*:\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*:\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*$)"));
    const QRegularExpressionMatch match = range.match(item);
    if (!match.hasMatch())
        return false;
    const double start = match.captured(1).toDouble();
    const double step = match.captured(2).toDouble();
    const double end = match.captured(3).toDouble();
    const double span = (end - start) / step;
    // A zero step makes span infinite or NaN, and a step that leads away makes it negative: 5:1:0
    // gives -5. The result is still true, because the item is a range; the caller has to look at
    // problem.
    if (step == 0 || !std::isfinite(span) || span < -1e-9) {
        *problem = QCoreApplication::translate("Sweep", "The range %1 never reaches its end: its step must lead from start to end.")
                       .arg(item.trimmed());
        return true;
    }
    // The small addition makes up for rounding: 0.3 / 0.1 comes out just under 3, and without it
    // 0:0.1:0.3 would lose its last value. An end that is not hit is left out: 0:2:5 gives 0, 2,
    // 4.
    const double count = std::floor(span + 1e-9) + 1;
    // Compared as a double, before the cast to int, which a huge range would overflow.
    if (count > MaxCases) {
        *problem = QCoreApplication::translate("Sweep", "The range %1 holds more than %2 values.").arg(item.trimmed()).arg(MaxCases);
        return true;
    }
    const int decimals = std::max({decimalsOf(match.captured(1)), decimalsOf(match.captured(2)), decimalsOf(match.captured(3))});
    for (int i = 0; i < int(count); ++i) {
        // Each value is worked out from start, so rounding errors do not add up, and is printed
        // with the most decimals found among the three numbers, at most 12. For 0:0.25:1 that
        // gives 0.00, 0.25 and so on.
        QString value = QString::number(start + i * step, 'f', std::min(decimals, 12));
        if (value.startsWith(QLatin1Char('-')) && value.mid(1).remove(QLatin1Char('0')).remove(QLatin1Char('.')).isEmpty())
            value.remove(0, 1); // no "-0"
        *values << value;
    }
    return true;
}

// Splits at separator outside double quotes; quotes come off, "" is a quote.
// quoted says of each item whether it was quoted.
QStringList splitQuoted(const QString &text, QChar separator, std::vector<bool> *quoted, QString *problem)
{
    QStringList items;
    QString item;
    bool inQuotes = false, wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            // A doubled quote inside quotes stands for one and uses up both characters: a, "b,
            // ""c""" gives the items a and b, "c".
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                item += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                item += c;
            }
        } else if (c == QLatin1Char('"') && item.trimmed().isEmpty()) {
            // A quote opens only when nothing but space came before it in the item, and that space
            // is dropped. In 5" the quote is ordinary text.
            item.clear();
            inQuotes = wasQuoted = true;
        } else if (c == separator) {
            items << (wasQuoted ? item : item.trimmed());
            quoted->push_back(wasQuoted);
            item.clear();
            wasQuoted = false;
        } else if (!wasQuoted || !c.isSpace()) {
            // After a closing quote spaces are dropped but other characters still join the item:
            // "a" b gives ab.
            item += c;
        }
    }
    if (inQuotes)
        *problem = QCoreApplication::translate("Sweep", "A quote is not closed.");
    // The last item has no separator after it, so even an empty text gives one item, which
    // expandValues() reports as no values.
    items << (wasQuoted ? item : item.trimmed());
    quoted->push_back(wasQuoted);
    return items;
}
} // namespace

QStringList expandValues(const QString &text, QString *problem)
{
    problem->clear();
    std::vector<bool> quoted;
    const QStringList items = splitQuoted(text, QLatin1Char(','), &quoted, problem);
    if (!problem->isEmpty())
        return {};
    QStringList values;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Only an unquoted gap is refused here. An item written as "" passes as an empty value,
        // which planSweep() later reports.
        if (!quoted[std::size_t(i)] && items[i].isEmpty()) {
            *problem = text.trimmed().isEmpty() ? QCoreApplication::translate("Sweep", "No values are given.")
                                                : QCoreApplication::translate("Sweep", "A value between commas is empty.");
            return {};
        }
        // Quotes keep an item as text: 1:1:3 gives 1, 2, 3, while "1:1:3" stays one value.
        if (quoted[std::size_t(i)] || !expandRange(items[i], &values, problem))
            values << items[i];
        if (!problem->isEmpty())
            return {};
        // Each range is limited by itself, so the list can grow to at most twice MaxCases before
        // this stops it.
        if (values.size() > MaxCases) {
            *problem = QCoreApplication::translate("Sweep", "More than %1 values.").arg(MaxCases);
            return {};
        }
    }
    return values;
}

SweepTable everyCombination(const QStringList &parameters, const std::vector<QStringList> &values, QString *problem)
{
    problem->clear();
    SweepTable table{parameters, {}};
    // A double, because the product of several long lists could overflow an integer before it is
    // compared with the limit.
    double count = 1;
    for (const QStringList &list : values)
        count *= double(list.size());
    // One empty list leaves nothing to combine; the table has no rows and no problem is set.
    if (values.empty() || count == 0)
        return table;
    if (count > MaxCases) {
        *problem = QCoreApplication::translate("Sweep", "Every combination makes %1 cases; at most %2 are run as one sweep.")
                       .arg(count, 0, 'f', 0)
                       .arg(MaxCases);
        return table;
    }
    std::vector<int> at(values.size(), 0);
    for (int n = 0; n < int(count); ++n) {
        QStringList row;
        for (std::size_t p = 0; p < values.size(); ++p)
            row << values[p][at[p]];
        table.rows.push_back(row);
        // Counts like an odometer with the last list turning fastest: lists 1, 2 and a, b give the
        // rows 1a, 1b, 2a, 2b. A position that runs over goes back to 0 and carries into the list
        // before it. The decrement inside the condition lets the unsigned index reach 0 without
        // wrapping.
        for (std::size_t p = values.size(); p-- > 0;) {
            if (++at[p] < values[p].size())
                break;
            at[p] = 0;
        }
    }
    return table;
}

SweepTable rowByRow(const QStringList &parameters, const std::vector<QStringList> &values, QString *problem)
{
    problem->clear();
    SweepTable table{parameters, {}};
    if (values.empty())
        return table;
    // Lengths are compared before any row is made, since the loop below indexes every list with
    // the length of the first.
    for (std::size_t p = 1; p < values.size(); ++p) {
        if (values[p].size() != values[0].size()) {
            *problem = QCoreApplication::translate("Sweep", "Row by row needs lists of one length: %1 has %2 values, %3 has %4.")
                           .arg(parameters.value(0))
                           .arg(values[0].size())
                           .arg(parameters.value(int(p)))
                           .arg(values[p].size());
            return table;
        }
    }
    for (qsizetype r = 0; r < values[0].size(); ++r) {
        QStringList row;
        for (const QStringList &list : values)
            row << list[r];
        table.rows.push_back(row);
    }
    return table;
}

SweepTable readDelimited(const QString &text, QString *problem)
{
    problem->clear();
    SweepTable table;
    const QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
    QChar separator = QLatin1Char(',');
    // A tab in the first line decides at once; otherwise a semicolon needs to outnumber the
    // commas, so a;b;c is split at semicolons and a tie goes to the comma.
    if (firstLine.contains(QLatin1Char('\t')))
        separator = QLatin1Char('\t');
    else if (firstLine.count(QLatin1Char(';')) > firstLine.count(QLatin1Char(',')))
        separator = QLatin1Char(';');

    // Cells, rows; a quoted cell may hold line breaks.
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    bool inQuotes = false, wasQuoted = false;
    auto endCell = [&] {
        row << (wasQuoted ? cell : cell.trimmed());
        cell.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"') && cell.trimmed().isEmpty()) {
            cell.clear();
            inQuotes = wasQuoted = true;
        } else if (c == separator) {
            endCell();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // A CR and LF pair ends one row, not two; a CR or LF alone ends a row as well.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            endCell();
            rows.push_back(row);
            row.clear();
        } else if (!wasQuoted) {
            // Unlike in splitQuoted(), whatever follows a closing quote up to the next separator
            // or line end is dropped: "a" b gives a.
            cell += c;
        }
    }
    if (inQuotes) {
        *problem = QCoreApplication::translate("Sweep", "A quote is not closed.");
        return table;
    }
    // Takes in a last line without a line break. wasQuoted is needed for a final "", whose cell is
    // empty although it was written.
    if (!cell.isEmpty() || wasQuoted || !row.isEmpty()) {
        endCell();
        rows.push_back(row);
    }
    // Lines with nothing in them are no cases.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const QStringList &r) {
                                  return std::all_of(r.begin(), r.end(), [](const QString &c) { return c.isEmpty(); });
                              }),
               rows.end());
    if (rows.empty()) {
        *problem = QCoreApplication::translate("Sweep", "There is nothing to read.");
        return table;
    }
    table.parameters = rows.front();
    for (QString &name : table.parameters) {
        name = name.trimmed();
        // Names may be given as in the script: {{alpha}} becomes alpha.
        if (name.startsWith(QLatin1String("{{")) && name.endsWith(QLatin1String("}}")))
            name = name.mid(2, name.size() - 4).trimmed();
    }
    // Empty lines are gone by now, so the row number in the message counts the remaining rows,
    // with the names as row 1.
    for (std::size_t r = 1; r < rows.size(); ++r) {
        QStringList cells = rows[r];
        if (cells.size() > table.parameters.size()) {
            *problem = QCoreApplication::translate("Sweep", "Row %1 has %2 cells, the first row %3 names.")
                           .arg(r + 1)
                           .arg(cells.size())
                           .arg(table.parameters.size());
            return SweepTable();
        }
        // Short rows are filled up with empty cells, so every row is as wide as the names;
        // planSweep() then reports the missing values by case.
        while (cells.size() < table.parameters.size())
            cells << QString();
        table.rows.push_back(cells);
        if (int(table.rows.size()) > MaxCases) {
            *problem = QCoreApplication::translate("Sweep", "More than %1 cases.").arg(MaxCases);
            return SweepTable();
        }
    }
    return table;
}

QString csvCell(const QString &text)
{
    // Outer white space needs quotes because readDelimited() trims unquoted cells, and a semicolon
    // because it may be taken as the separator there. The cell 5" pipe is written as "5"" pipe".
    static const QRegularExpression special(QStringLiteral("[\",\\r\\n;]|^\\s|\\s$"));
    if (!text.contains(special))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString writeCsv(const QStringList &header, const std::vector<QStringList> &rows)
{
    QString out;
    auto line = [&out](const QStringList &cells) {
        QStringList quoted;
        for (const QString &cell : cells)
            quoted << csvCell(cell);
        // Each line ends in CR LF, the last one included, which readDelimited() takes as one line
        // end.
        out += quoted.join(QLatin1Char(',')) + QLatin1String("\r\n");
    };
    line(header);
    for (const QStringList &row : rows)
        line(row);
    return out;
}
} // namespace Sweep
