#pragma once

#include <QLabel>

// The status line: one line of plain text, shown whole where there is room
// and elided at its end only where there is not, so that a long message never
// widens the window. Its text stays whole (for screen readers and anything
// that reads it).
class StatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit StatusLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
