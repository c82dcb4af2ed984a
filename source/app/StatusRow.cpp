#include "StatusRow.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QSpacerItem>
#include <QWidget>

namespace {
// The width a label needs for its text whole (eliding measures a little differently).
int wholeWidth(const QLabel *label)
{
    return label->text().isEmpty() ? 0 : label->fontMetrics().horizontalAdvance(label->text()) + 6;
}
} // namespace

StatusRow::StatusRow(QWidget *area, QBoxLayout *column, QBoxLayout *row, QLabel *status, QLabel *detail)
    : QObject(area)
    , area_(area)
    , column_(column)
    , row_(row)
    , status_(status)
    , detail_(detail)
{
    // A label's new text asks its widget for a new layout: the place is
    // decided again then, and when the window is resized.
    area_->installEventFilter(this);
}

bool StatusRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == area_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        fit();
    return false;
}

void StatusRow::fit()
{
    if (fitting_)
        return;
    fitting_ = true;
    // What the row needs for everything else at its preferred size (a
    // stretch needs nothing), then the status whole, then the detail whole.
    const QMargins margins = column_->contentsMargins();
    const int available = area_->width() - margins.left() - margins.right();
    const int spacing = std::max(0, row_->spacing());
    int needed = 0;
    int items = 0;
    for (int i = 0; i < row_->count(); ++i) {
        QWidget *widget = row_->itemAt(i)->widget();
        if (!widget || widget == status_ || widget == detail_ || widget->isHidden())
            continue;
        needed += widget->sizeHint().width();
        ++items;
    }
    needed += wholeWidth(status_) + items * spacing;
    const bool below = !detail_->text().isEmpty() && needed + spacing + wholeWidth(detail_) > available;

    // The stretch's own width goes before any of the status's or the detail's.
    const int inRow = needed + (below || detail_->text().isEmpty() ? 0 : spacing + wholeWidth(detail_));
    for (int i = 0; i < row_->count(); ++i) {
        if (QSpacerItem *stretch = row_->itemAt(i)->spacerItem()) {
            if (stretchWidth_ < 0)
                stretchWidth_ = stretch->sizeHint().width();
            const int width = inRow + stretchWidth_ > available ? 0 : stretchWidth_;
            if (stretch->sizeHint().width() != width) {
                stretch->changeSize(width, stretch->sizeHint().height(), stretch->sizePolicy().horizontalPolicy(),
                                    stretch->sizePolicy().verticalPolicy());
                row_->invalidate();
            }
            break;
        }
    }

    if (below && !below_) {
        row_->removeWidget(detail_);
        below_ = new QHBoxLayout;
        below_->setObjectName(QStringLiteral("statusDetailRow"));
        // Under the status line's own start.
        below_->setContentsMargins(status_->x() - margins.left(), 0, 0, 0);
        below_->addWidget(detail_, 1);
        column_->insertLayout(column_->indexOf(row_) + 1, below_);
    } else if (!below && below_) {
        below_->removeWidget(detail_);
        column_->removeItem(below_);
        delete below_;
        below_ = nullptr;
        row_->insertWidget(row_->indexOf(status_) + 1, detail_);
    } else if (below_) {
        below_->setContentsMargins(status_->x() - margins.left(), 0, 0, 0);
    }
    fitting_ = false;
}
