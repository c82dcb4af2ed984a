/*
 * Turns mouse, key, menu and focus events into scrolling or into changes of one selection, kept as
 * two offsets into the text, anchor_ and cursor_. A left press starts a drag and sets selecting_,
 * which the move and release handlers test before they act. A drag writes the offsets directly and
 * repaints, while a double click and the Shift keys go through setSelection. Both ways end in
 * publishSelection. Clicks and keys not handled here go on to QAbstractScrollArea.
 */
#include "LogView.h"

#include "LogFilter.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

// What the mouse and the keys do in the view: select, scroll, the context menu.

void LogView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const qint64 position = positionAt(event->position().toPoint());
    // Shift leaves anchor_ alone, so the selection stretches from there to the click; a plain
    // click puts both ends at one offset, an empty selection.
    if (event->modifiers() & Qt::ShiftModifier)
        cursor_ = position;
    else
        anchor_ = cursor_ = position;
    selecting_ = true;
    viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!selecting_)
        return QAbstractScrollArea::mouseMoveEvent(event);
    cursor_ = positionAt(event->position().toPoint());
    ensureVisible(cursor_);
    viewport()->update();
}

void LogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!selecting_)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    selecting_ = false;
    // Published once the drag ends, not at each move.
    publishSelection();
}

void LogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    // The word under the pointer: everything between blanks.
    const qint64 position = positionAt(event->position().toPoint());
    const qint64 line = text_->lineAt(position);
    const qint64 lineStart = text_->lineStart(line);
    const qint64 lineEnd = lineStart + text_->lineLength(line);
    const auto blank = [this](qint64 at) { return text_->at(at) == ' ' || text_->at(at) == '\t'; };
    qint64 from = position;
    qint64 to = position;
    // Both walks stop at the line's ends, so a word never runs into the next line. With "ab cde"
    // starting at offset 10, a click at 14 gives 13 to 16, "cde"; a click on the blank at 12 gives
    // 10 to 12, "ab".
    while (from > lineStart && !blank(from - 1))
        --from;
    while (to < lineEnd && !blank(to))
        ++to;
    setSelection(from, to);
    publishSelection();
}

void LogView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy)
        return copy();
    if (event == QKeySequence::SelectAll)
        return selectAll();

    // Without Shift the keys scroll, as in a read-only text edit; with Shift
    // they move the selection's end.
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // Matters only together with Shift: plain Home and End go to the top and bottom with or
    // without Ctrl.
    const bool whole = event->modifiers() & Qt::ControlModifier;
    QScrollBar *bar = verticalScrollBar();
    if (!extend) {
        switch (event->key()) {
        case Qt::Key_Up: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
        case Qt::Key_Down: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); return;
        case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); return;
        case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); return;
        case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
        case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); return;
        case Qt::Key_Home: bar->triggerAction(QAbstractSlider::SliderToMinimum); return;
        case Qt::Key_End: bar->triggerAction(QAbstractSlider::SliderToMaximum); return;
        default: return QAbstractScrollArea::keyPressEvent(event);
        }
    }
    const qint64 line = text_->lineAt(cursor_);
    const qint64 column = cursor_ - text_->lineStart(line);
    // Keeps the column where the target line is long enough, else takes its end: column 40 on a
    // line of 12 characters becomes 12. The column is worked out anew at each key, so the next
    // line gets 12 too.
    const auto onLine = [this, column](qint64 target) {
        target = std::clamp<qint64>(target, 0, text_->lineCount() - 1);
        return text_->lineStart(target) + std::min(column, text_->lineLength(target));
    };
    qint64 position = cursor_;
    switch (event->key()) {
    case Qt::Key_Left: position = cursor_ - 1; break;
    case Qt::Key_Right: position = cursor_ + 1; break;
    case Qt::Key_Up: position = onLine(line - 1); break;
    case Qt::Key_Down: position = onLine(line + 1); break;
    case Qt::Key_PageUp: position = onLine(line - visibleLines()); break;
    case Qt::Key_PageDown: position = onLine(line + visibleLines()); break;
    case Qt::Key_Home: position = whole ? 0 : text_->lineStart(line); break;
    case Qt::Key_End: position = whole ? text_->size() : text_->lineStart(line) + text_->lineLength(line); break;
    // Leaves before setSelection, so other keys pressed with Shift neither change nor publish the
    // selection.
    default: return QAbstractScrollArea::keyPressEvent(event);
    }
    setSelection(anchor_, position);
    ensureVisible(cursor_);
    publishSelection();
}

void LogView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("&Copy"), this, &LogView::copy);
    // The menu lives only for this call; while it is closed, keyPressEvent answers this key.
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(selectionEnd() > selectionStart());
    QAction *selectAllAction = menu.addAction(tr("Select All"), this, &LogView::selectAll);
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    if (filterable_) {
        QAction *filterAction = menu.addAction(tr("Show Only Lines Matching..."), this, [this] { filter()->open(); });
        filterAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    }
    if (!menuActions_.isEmpty())
        menu.addSeparator();
    for (QAction *action : std::as_const(menuActions_)) {
        // Null entries are skipped. addAction takes no ownership, so the actions outlive this
        // menu.
        if (action)
            menu.addAction(action);
    }
    menu.exec(event->globalPos());
}

// Focus shows as a line in the selection's colour round the text, whatever
// the style draws for the frame.
void LogView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Without this repaint the focus line would stay until something else redrew the view.
    viewport()->update();
}
