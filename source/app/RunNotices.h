#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class DesktopNotices;
class QWidget;
class Run;
class RunList;

// A run's end, or an alarm its residuals raise, while the window is not in
// front: told on the desktop, naming the script and what happened; a click
// on the notice asks for that run to be shown. Off when the user said so
// in Options (the manager's setting "notices").
class RunNotices : public QObject
{
    Q_OBJECT

public:
    RunNotices(QWidget *window, RunList *runs);

    // A run that is one of many (a sweep's case): its end is told with theirs.
    void leaveOut(const Run *run);
    // Something other than one run ended: title, and what became of it.
    void tellOther(const QString &title, const QString &what);

    static bool wanted();
    static void setWanted(bool wanted);

signals:
    void showAsked(Run *run);

private:
    void tell(Run *run, const QString &what);

    QWidget *window_;
    DesktopNotices *notices_;
    QHash<quint32, QPointer<Run>> told_;
    QHash<const Run *, QPointer<const Run>> leftOut_;
};
