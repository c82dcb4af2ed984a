/*
 * Turns typing and key presses into searches and hands the matches to the view. The field and the
 * case box lead to searchAgain(), the buttons and Enter to findNext() and findPrevious(). Each of
 * these asks search_ to seek, and its answer comes back through the found signal to showMatch(),
 * which has target_ select the match. Typing starts from anchor_, set in open(), while stepping
 * starts from the current match.
 */
#include "FindBar.h"

#include "FindTarget.h"
#include "LogSearch.h"
#include "LogText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

// The icons are the style's, looked up in the desktop's icon theme, which
// can take milliseconds each: asked for when the bar first shows, not while
// the window starts.
void FindBar::showEvent(QShowEvent *event)
{
    // A null icon means this has not been done yet, so later shows skip it.
    if (close_->icon().isNull()) {
        field_->setClearButtonEnabled(true);
        close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    }
    QFrame::showEvent(event);
}

FindBar::FindBar(FindTarget *target, QWidget *parent)
    : QFrame(parent)
    , target_(target)
    , search_(new LogSearch(target->findText(), this))
    , field_(new QLineEdit(this))
    , count_(new QLabel(this))
    , previous_(new QToolButton(this))
    , next_(new QToolButton(this))
    , caseSensitive_(new QCheckBox(tr("Match case"), this))
    , close_(new QToolButton(this))
{
    setObjectName(QStringLiteral("findBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    field_->setPlaceholderText(tr("Find"));
    field_->setMinimumWidth(180);
    field_->installEventFilter(this);
    // Room for a long count from the start, as showCount() changes the text without calling
    // place().
    count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(QStringLiteral("000000 of 000000+")));
    previous_->setArrowType(Qt::UpArrow);
    previous_->setToolTip(tr("Previous match (Shift+Enter, Shift+F3)"));
    next_->setArrowType(Qt::DownArrow);
    next_->setToolTip(tr("Next match (Enter, F3)"));
    close_->setToolTip(tr("Close (Escape)"));
    close_->setAutoRaise(true);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->setSpacing(4);
    layout->addWidget(field_);
    layout->addWidget(count_);
    layout->addWidget(previous_);
    layout->addWidget(next_);
    layout->addWidget(caseSensitive_);
    layout->addWidget(close_);

    connect(field_, &QLineEdit::textChanged, this, &FindBar::searchAgain);
    connect(caseSensitive_, &QCheckBox::toggled, this, &FindBar::searchAgain);
    connect(previous_, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(next_, &QToolButton::clicked, this, &FindBar::findNext);
    connect(close_, &QToolButton::clicked, this, &FindBar::close);
    connect(search_, &LogSearch::countChanged, this, &FindBar::showCount);
    connect(search_, &LogSearch::found, this, &FindBar::showMatch);
    // Hidden explicitly, or the bar would appear together with its parent.
    hide();
}

void FindBar::open()
{
    // Typing searches from the selection, or else from the top of the screen.
    anchor_ = target_->findStart();
    place();
    show();
    raise();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    if (!field_->text().isEmpty() && search_->needle().isEmpty())
        searchAgain();
}

// The field's text and search_ are kept, so findNext() can go on after the bar is closed.
void FindBar::close()
{
    hide();
    target_->findClosed();
}

void FindBar::findNext()
{
    if (!isVisible())
        open();
    // Read after open(), which may move anchor_ and start a search. One past a match at 10 is 11,
    // so an overlapping match is not skipped.
    const qint64 current = search_->current();
    search_->seekForward(current >= 0 ? current + 1 : anchor_);
}

void FindBar::findPrevious()
{
    if (!isVisible())
        open();
    const qint64 current = search_->current();
    search_->seekBackward(current >= 0 ? current : anchor_);
}

void FindBar::place()
{
    adjustSize();
    const QRect area = target_->findArea();
    // With an area from 0 to 799 and a bar 300 wide, x is 499 - 4 = 495. In an area narrower than
    // the bar, the left edge wins.
    move(std::max(area.left(), area.right() - width() - 4), area.top());
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                findPrevious();
            else
                findNext();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// From anchor_, not the current match, so a longer text can stay on the same match: "er" found at
// 120 is still there as "err".
void FindBar::searchAgain()
{
    search_->setNeedle(field_->text(), caseSensitive_->isChecked());
    if (field_->text().isEmpty()) {
        target_->clearFound(anchor_);
        return;
    }
    search_->seekForward(anchor_);
}

void FindBar::showMatch(qint64 match)
{
    // A negative match means none: the selection stays, but the view is still told, as its marks
    // may have changed.
    if (match >= 0) {
        // Not under the bar itself.
        const int covered = isVisible() ? geometry().bottom() - target_->findArea().top() + 1 : 0;
        target_->showFound(match, match + search_->needle().size(), covered);
    }
    target_->findChanged();
    showCount();
}

void FindBar::showCount()
{
    count_->setText(field_->text().isEmpty() ? QString() : search_->summary());
}
