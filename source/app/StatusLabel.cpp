#include "StatusLabel.h"

#include <QPainter>
#include <QStyle>

namespace {
// Wide enough for the common texts; longer ones are elided, not made room for.
constexpr int PreferredCharacters = 40;
}

StatusLabel::StatusLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize StatusLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // A few pixels to spare: eliding measures a little differently.
    const int width = std::min(metrics.horizontalAdvance(text()) + 4, metrics.averageCharWidth() * PreferredCharacters);
    return {width, QLabel::sizeHint().height()};
}

QSize StatusLabel::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 4, QLabel::minimumSizeHint().height()};
}

void StatusLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().horizontalAdvance(text()) <= area.width()
                              ? text()
                              : fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}
