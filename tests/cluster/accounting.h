#pragma once

#include <QString>

// What the test cluster's accounting may add to an ended job's detail, as a
// pattern: those of its figures that accounting knows, in their order, or
// none. A job over in a second may leave it no share of the CPU time, no
// memory peak, or neither.
inline QString accountingFigures()
{
    const QString cpu = QStringLiteral("used \\d+ % of the CPU time asked for");
    const QString memory = QStringLiteral("peak memory \\d+ MB of [\\d.]+ GB");
    const QString time = QStringLiteral("ran .+ of the .+ asked for");
    return QStringLiteral("( · (%1(; %2)?(; %3)?|%2(; %3)?|%3))?").arg(cpu, memory, time);
}
