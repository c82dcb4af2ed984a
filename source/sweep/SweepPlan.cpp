/*
 * Names the cases of a sweep and checks a table of values against the script's parameters without
 * writing to disk. planSweep() first gathers the problems of the table as a whole and stops there
 * if it finds some. Otherwise it goes row by row: it puts the values in the script's order, tries
 * the fill, names the case and looks for clashes with earlier names. Problems are collected
 * instead of ending at the first, so that many can be shown at once.
 */
#include "SweepPlan.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHash>

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("SweepPlan", text);
}

QString plainValue(const QString &value)
{
    QString plain;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        const bool kept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
                          || u == '-' || u == '+';
        plain += kept ? c : QLatin1Char('_');
    }
    return plain; // after "name_": never a hidden folder, nor "." or ".."
}
} // namespace

QString sweepCaseName(const QStringList &parameters, const QStringList &values)
{
    QStringList parts;
    for (qsizetype i = 0; i < parameters.size(); ++i)
        parts << parameters[i] + QLatin1Char('_') + plainValue(values.value(i));
    QString name = parts.join(QLatin1Char('_'));
    // Where the name lost something of the values (a character made '_', or
    // the end cut), a short digest of the values themselves keeps it theirs.
    bool lossy = false;
    for (const QString &value : values)
        lossy = lossy || plainValue(value) != value;
    constexpr int MaxName = 96;
    if (name.size() > MaxName) {
        // With the dash and six digits added below, a name has at most 103 characters.
        name.truncate(MaxName);
        lossy = true;
    }
    if (lossy) {
        // The separator keeps the borders between values in the digest: without it, "a", "bc" and
        // "ab", "c" would both be hashed as "abc".
        const QByteArray digest = QCryptographicHash::hash(values.join(QChar(0x1f)).toUtf8(), QCryptographicHash::Sha1);
        name += QLatin1Char('-') + QString::fromLatin1(digest.toHex().left(6));
    }
    return name;
}

SweepPlan planSweep(const SweepTemplate &script, const SweepTable &table)
{
    SweepPlan plan;
    plan.parameters = script.parameters();
    if (!script.problem().isEmpty())
        plan.problems << script.problem();

    QStringList seen;
    for (const QString &column : table.parameters) {
        if (column.isEmpty())
            plan.problems << tr("A column of values has no name.");
        else if (seen.contains(column))
            plan.problems << tr("Two columns are named %1.").arg(column);
        else if (!plan.parameters.contains(column))
            plan.problems << tr("%1 has values but the script has no {{%1}}.").arg(column);
        seen << column;
    }
    for (const QString &parameter : plan.parameters) {
        if (!table.parameters.contains(parameter))
            plan.problems << tr("{{%1}} has no values.").arg(parameter);
    }
    // A script without parameters and a table without rows is no problem here, but the plan then
    // has no cases and isRunnable() is false.
    if (table.rows.empty() && !plan.parameters.isEmpty())
        plan.problems << tr("There are no cases: give each parameter its values.");
    if (int(table.rows.size()) > Sweep::MaxCases)
        plan.problems << tr("%1 cases; at most %2 are run as one sweep.").arg(table.rows.size()).arg(Sweep::MaxCases);
    // The loop below relies on this: past here every parameter has a column, so indexOf() finds
    // it.
    if (!plan.problems.isEmpty())
        return plan;

    QHash<QString, int> named; // folder names, as a file system that ignores case sees them
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        SweepCase one;
        // Columns may stand in any order. With columns b, a and parameters a, b, the row 1, 2
        // becomes the values 2, 1.
        for (const QString &parameter : plan.parameters)
            one.values << table.rows[r].value(table.parameters.indexOf(parameter));
        for (qsizetype p = 0; p < one.values.size(); ++p) {
            const QString &value = one.values[p];
            if (value.isEmpty())
                plan.problems << tr("Case %1 has no value for %2.").arg(r + 1).arg(plan.parameters[p]);
            else if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
                plan.problems << tr("Case %1: the value of %2 holds a line break.").arg(r + 1).arg(plan.parameters[p]);
        }
        // An empty result alone is not an error; it counts only when fill() also gave a reason.
        if (QString problem; script.fill(one.values, &problem).isEmpty() && !problem.isEmpty())
            plan.problems << tr("Case %1: %2").arg(r + 1).arg(problem);
        one.name = sweepCaseName(plan.parameters, one.values);
        const QString key = one.name.toLower();
        // The values of m_A and m_a give the same key, so the later row is reported. The stored
        // number is an index into plan.cases, which also tells equal values from different values
        // with clashing names.
        if (const auto earlier = named.constFind(key); earlier != named.constEnd())
            plan.problems << (plan.cases[std::size_t(*earlier)].values == one.values
                                  ? tr("Cases %1 and %2 have the same values.").arg(*earlier + 1).arg(r + 1)
                                  : tr("Cases %1 and %2 would both be named %3 (names differing only in capitals are one "
                                       "folder on some systems).")
                                        .arg(*earlier + 1)
                                        .arg(r + 1)
                                        .arg(one.name));
        else
            named.insert(key, int(r));
        // Added even when the row has problems, so that the row number and the index in plan.cases
        // stay the same.
        plan.cases.push_back(one);
        // Tested after a whole row, so the list can run somewhat past 50.
        if (plan.problems.size() > 50) {
            plan.problems << tr("... and more.");
            break;
        }
    }
    return plan;
}
