#include "LogFilter.h"

#include "LogSurface.h"
#include "LogText.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace {
// How long one turn of the event loop may look through lines, and how much
// text one search goes through before the clock is looked at.
constexpr qint64 SliceMs = 8;
constexpr qint64 StepBytes = 1024 * 1024;
} // namespace

LogFilter::LogFilter(LogSurface &view, LogSurface &matches)
    : QFrame(view.surfaceWidget())
    , view_(view)
    , matches_(matches)
    , matchWidget_(matches.surfaceWidget())
    , field_(new QLineEdit)
    , expression_(new QCheckBox(tr("Regular expression")))
    , caseSensitive_(new QCheckBox(tr("Match case")))
    , count_(new QLabel)
    , close_(new QToolButton)
{
    setObjectName(QStringLiteral("filterBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    matchWidget_->hide();
    field_->setObjectName(QStringLiteral("filterField"));
    field_->setPlaceholderText(tr("text, or a regular expression"));
    field_->setClearButtonEnabled(true);
    close_->setText(QStringLiteral("×"));
    close_->setToolTip(tr("Show the whole log (Escape)"));
    close_->setAutoRaise(true);
    label_ = new QLabel(tr("Show only lines matching"));
    label_->setBuddy(field_);
    // One row where the view is wide enough for all of it whole; else the
    // choices and the count go to a second row (see place).
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 3, 3, 3);
    rows->setSpacing(2);
    firstRow_ = new QHBoxLayout;
    firstRow_->addWidget(label_);
    firstRow_->addWidget(field_, 1);
    firstRow_->addWidget(expression_);
    firstRow_->addWidget(caseSensitive_);
    firstRow_->addWidget(count_);
    firstRow_->addWidget(close_);
    secondRow_ = new QHBoxLayout;
    secondRow_->addStretch(1);
    rows->addLayout(firstRow_);
    rows->addLayout(secondRow_);
    hide();

    nextSlice_.setSingleShot(true);
    nextSlice_.setInterval(0);
    connect(&nextSlice_, &QTimer::timeout, this, &LogFilter::scanSome);
    connect(field_, &QLineEdit::textChanged, this, &LogFilter::start);
    connect(expression_, &QCheckBox::toggled, this, &LogFilter::start);
    connect(caseSensitive_, &QCheckBox::toggled, this, &LogFilter::start);
    connect(close_, &QToolButton::clicked, this, &LogFilter::close);
    field_->installEventFilter(this);
    matchWidget_->installEventFilter(this);
}

LogView *LogFilter::matchView() const
{
    return matches_.surfaceView();
}

void LogFilter::textGrew()
{
    if (active_ && !nextSlice_.isActive())
        nextSlice_.start();
}

void LogFilter::textReplaced()
{
    start();
}

void LogFilter::open()
{
    show();
    place();
    raise();
    field_->setFocus();
    field_->selectAll();
    start();
}

// Back to the whole log, at the line chosen in the filter's view.
void LogFilter::close()
{
    const qint64 line = active_ ? chosenLine() : -1;
    active_ = false;
    nextSlice_.stop();
    matchWidget_->hide();
    hide();
    if (line >= 0 && line < view_.surfaceText().lineCount())
        view_.surfaceSelectLine(view_.surfaceText().lineStart(line));
    view_.surfaceWidget()->setFocus();
}

// The selected match, or the one at the top of the filter's view.
qint64 LogFilter::chosenLine() const
{
    if (lines_.empty())
        return -1;
    const qint64 row = matches_.surfaceChosenLine();
    return lines_[std::size_t(std::clamp<qint64>(row, 0, qint64(lines_.size()) - 1))];
}

// From the first line again, for a new pattern or a log read again.
void LogFilter::start()
{
    matches_.surfaceClear();
    lines_.clear();
    position_ = 0;
    const QString text = field_->text();
    active_ = !isHidden() && !text.isEmpty();
    if (active_ && expression_->isChecked()) {
        pattern_ = QRegularExpression(text, caseSensitive_->isChecked() ? QRegularExpression::NoPatternOption
                                                                         : QRegularExpression::CaseInsensitiveOption);
        active_ = pattern_.isValid();
    }
    needle_ = text.toLatin1();
    // The log is Latin-1: no line of it holds a character outside it.
    if (!expression_->isChecked() && QString::fromLatin1(needle_) != text)
        needle_.clear();
    matchWidget_->setVisible(active_);
    if (active_)
        nextSlice_.start();
    else
        nextSlice_.stop();
    showCount();
    place();
}

void LogFilter::scanSome()
{
    if (!active_)
        return;
    const LogText &text = view_.surfaceText();
    QElapsedTimer slice;
    slice.start();
    QByteArray shown;
    const auto show = [&](qint64 line, const QByteArray &bytes) {
        lines_.push_back(line);
        shown += QByteArray::number(line + 1).rightJustified(9) + "  " + bytes + '\n';
    };
    // Complete lines only: the last one may still grow.
    const qint64 complete = text.lineCount() - 1;
    const qint64 end = text.lineStart(complete);
    if (expression_->isChecked()) {
        qint64 line = text.lineAt(position_);
        for (; line < complete && slice.elapsed() < SliceMs; ++line) {
            const QByteArray bytes = text.lineBytes(line);
            if (pattern_.match(QString::fromLatin1(bytes)).hasMatch())
                show(line, bytes);
        }
        position_ = text.lineStart(line);
    } else {
        // The text's own search, a step at a time; after a match, on from the next line.
        if (needle_.isEmpty())
            position_ = end;
        while (position_ < end && slice.elapsed() < SliceMs) {
            const qint64 to = std::min(end, position_ + StepBytes);
            const qint64 at = text.findBefore(needle_, position_, to, caseSensitive_->isChecked());
            if (at < 0) {
                position_ = to;
                continue;
            }
            const qint64 line = text.lineAt(at);
            if (at + needle_.size() > text.lineStart(line) + text.lineLength(line)) {
                position_ = at + 1; // across a line break: not in one line
                continue;
            }
            show(line, text.lineBytes(line));
            position_ = text.lineStart(line + 1);
        }
    }
    if (!shown.isEmpty())
        matches_.surfaceAppend(shown);
    if (position_ < end)
        nextSlice_.start();
    showCount();
}

void LogFilter::showCount()
{
    if (!active_) {
        count_->setText(field_->text().isEmpty() || !expression_->isChecked() ? QString() : tr("Not a regular expression"));
        return;
    }
    const QString lines = lines_.size() == 1 ? tr("1 line") : tr("%1 lines").arg(lines_.size());
    count_->setText(isDone() ? lines : tr("%1 so far").arg(lines));
}

void LogFilter::place()
{
    // Over the view's text, beside its own scroll bar.
    const QRect rect = view_.surfaceArea();
    const QMargins margins = layout()->contentsMargins();
    // Everything in one row, whole, with room in the field for its example.
    // Not the field's minimum: in a view narrower still, the field gives way
    // rather than push the close button out of the bar.
    const int exampleWidth = field_->fontMetrics().horizontalAdvance(field_->placeholderText()) + 40;
    int oneRow = margins.left() + margins.right();
    for (QWidget *widget : std::initializer_list<QWidget *>{label_, field_, expression_, caseSensitive_, count_, close_})
        oneRow += (widget == field_ ? exampleWidth : widget->sizeHint().width()) + firstRow_->spacing();
    const bool twoRows = oneRow > rect.width();
    if (twoRows != (secondRow_->indexOf(expression_) >= 0)) {
        for (QWidget *widget : std::initializer_list<QWidget *>{expression_, caseSensitive_, count_}) {
            firstRow_->removeWidget(widget);
            secondRow_->removeWidget(widget);
            if (twoRows)
                secondRow_->insertWidget(secondRow_->count() - 1, widget); // before its stretch
            else
                firstRow_->insertWidget(firstRow_->indexOf(close_), widget);
        }
        layout()->activate();
    }
    const int height = sizeHint().height();
    setGeometry(rect.left(), rect.bottom() - height + 1, rect.width(), height);
    matchWidget_->setGeometry(rect.left(), rect.top(), rect.width(), rect.height() - (isVisible() ? height : 0));
    matchWidget_->raise();
    raise();
}

bool LogFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
