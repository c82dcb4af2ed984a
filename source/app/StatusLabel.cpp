#include "StatusLabel.h"

#include <QPainter>
#include <QStyle>

namespace {
// More than any screen shows on one line: a message of megabytes is measured
// and laid out only this far.
constexpr qsizetype MostShown = 2000;

int lineHeight(const QLabel &label)
{
    const QMargins margins = label.contentsMargins();
    return label.fontMetrics().height() + 2 * label.margin() + margins.top() + margins.bottom();
}
} // namespace

StatusLabel::StatusLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize StatusLabel::sizeHint() const
{
    // The whole text, and a few pixels to spare (eliding measures a little
    // differently): where the row has room, it is shown whole.
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(text().left(MostShown)) + 4 + margins.left() + margins.right(),
            lineHeight(*this)};
}

QSize StatusLabel::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 4, lineHeight(*this)};
}

void StatusLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString text = this->text().size() <= MostShown ? this->text() : this->text().left(MostShown) + QChar(0x2026);
    const QString shown = fontMetrics().horizontalAdvance(text) <= area.width()
                              ? text
                              : fontMetrics().elidedText(text, Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}
