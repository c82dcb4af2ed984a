#pragma once

#include <QObject>
#include <QString>

#include <vector>

class QDockWidget;
class QMainWindow;

// The part of the window each dock takes, along the way it is docked (its
// width beside the log, its height above or below it), kept as the window
// grows or shrinks, maximised included, so that the log, the list and the
// plot each keep a share. A separator the user drags sets the parts anew,
// and each part so set is kept between starts in the manager's settings.
class DockShares : public QObject
{
    Q_OBJECT

public:
    explicit DockShares(QMainWindow *window);

    // share: the dock's part until the user sets one here or in an earlier
    // start; 0 for none (the dock keeps the size the window gives it).
    void add(QDockWidget *dock, const QString &key, double share);
    // A dock shown when the user asks for it (its view action), with no part
    // until then: each time it shows, it takes a third of the window's height
    // unless the user gave it its own, and the other docks keep theirs.
    void addShownOnRequest(QDockWidget *dock, const QString &key);
    // Gives the dock its part now (it was just shown).
    void apply(QDockWidget *dock);
    // The dock's part from its size now (or the size given, one just asked
    // of the window), for this start only: until the user sets one.
    void takeAsIs(QDockWidget *dock, int size = -1);
    // Whether the user set the dock's part (now or in an earlier start).
    bool setByUser(const QDockWidget *dock) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Part
    {
        QDockWidget *dock;
        QString key;
        double share;
        bool setByUser;
        int pressedSize;
    };
    bool docked(const QDockWidget *dock) const;
    Qt::Orientation along(const QDockWidget *dock) const;
    int sizeOf(const Part &part) const;
    int extent(Qt::Orientation orientation) const;
    void applyAll();
    void takeDragged();
    Part *partOf(const QDockWidget *dock);

    QMainWindow *window_;
    std::vector<Part> parts_;
};
