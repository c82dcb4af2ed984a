#pragma once

#include <QObject>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QWidget;

// Where the detail beside the status line goes: beside it while both fit
// whole in the row, else on a line of its own under the status, so that the
// status is read whole first. Only what fits nowhere is elided. It decides
// the place only; what the labels say is the window's.
class StatusRow : public QObject
{
    Q_OBJECT

public:
    // row holds the status and, by default, the detail after it; column holds
    // row, and takes the line below it when needed. area is the widget they
    // lay out.
    StatusRow(QWidget *area, QBoxLayout *column, QBoxLayout *row, QLabel *status, QLabel *detail);

    bool detailBelow() const { return below_ != nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();

    QWidget *area_;
    QBoxLayout *column_;
    QBoxLayout *row_;
    QLabel *status_;
    QLabel *detail_;
    QHBoxLayout *below_ = nullptr;
    int stretchWidth_ = -1; // the row's stretch's own width, given up when the row is short
    bool fitting_ = false;
};
