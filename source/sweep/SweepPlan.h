#pragma once

#include "SweepTable.h"
#include "SweepTemplate.h"

#include <QString>
#include <QStringList>

#include <vector>

struct SweepCase
{
    QString name;       // its folder's name, from its values
    QStringList values; // in the order of the template's parameters
};

// The cases a template and a table of values make, as a dry run finds them:
// nothing is written. Problems are what keeps them from running; a plan with
// any is refused whole.
struct SweepPlan
{
    QStringList parameters; // the template's, in its order
    std::vector<SweepCase> cases;
    QStringList problems;

    bool isRunnable() const { return problems.isEmpty() && !cases.empty(); }
};

SweepPlan planSweep(const SweepTemplate &script, const SweepTable &table);

// A case's name from its values: "alpha_4", "alpha_-4_model_k-epsilon". Each
// value keeps letters, digits, '.', '-' and '+' of plain ASCII; anything else
// becomes '_'. Long names are cut. A name that lost anything so ends in six
// hex digits of the values' digest ("v_a_b-3f2a1c"), so that values that
// differ never share a folder.
QString sweepCaseName(const QStringList &parameters, const QStringList &values);
