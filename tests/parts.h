#pragma once

#include <QObject>

// The part of that name and type under root (a window, a dialog); none if it has none.
template <class T>
T *part(const QObject &root, const char *name)
{
    return root.findChild<T *>(QLatin1String(name));
}
