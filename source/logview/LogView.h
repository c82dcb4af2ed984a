#pragma once

#include "FindTarget.h"
#include "LogSurface.h"

#include "LogText.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QClipboard>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class FindBar;
class LogFilter;
class LogMarks;

// A read-only view of a growing log that stays light at any size: the text is
// held once (LogText), and only the lines on screen are laid out and painted.
// Long lines are not wrapped; the view scrolls sideways.
//
// Text comes in paragraphs, as a text edit's append() adds them: each one
// starts on a new line. It is selected with the mouse or the keyboard and
// copied as plain text; the copy is made only when a program asks for it.
class LogView : public QAbstractScrollArea, private FindTarget, private LogSurface
{
    Q_OBJECT
    Q_PROPERTY(QString plainText READ toPlainText)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)

public:
    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    // Adds text in stored form ('\n' the only line break, no zero bytes),
    // starting a new paragraph first if asked and the view is not empty.
    void appendText(const char *text, qint64 size, bool newParagraph);
    // The same, for text that is the bytes of a log file from fileOffset on,
    // as the file holds them: read back from there, not copied. The CR of
    // each CR LF in them is left out (LogText::append).
    void appendText(const char *text, qint64 size, bool newParagraph, const std::shared_ptr<QFile> &file,
                    qint64 fileOffset);
    // The log file read was emptied and is read from its start again.
    void logStartedAgain(const QFile *file);
    void clear();

    const LogText &text() const { return *text_; }
    QString toPlainText() const;

    // Always read-only; these are here for the form.
    bool isReadOnly() const { return true; }
    void setReadOnly(bool) {}
    void setHtml(const QString &) { clear(); }

    qint64 selectionStart() const;
    qint64 selectionEnd() const;
    QString selectedText() const;
    void setSelection(qint64 anchor, qint64 position);
    void selectAll();
    void copy() const;
    // Selects the whole line that holds position and scrolls it into view.
    void selectLineAt(qint64 position);
    // Scrolls so that position is on screen, below the top coveredTop pixels
    // where it can (something lies over them).
    void ensureVisible(qint64 position, int coveredTop = 0);

    // The text of the lines on screen, for screen readers.
    QString visibleText() const;

    // Actions of the view's owner, at the end of its context menu.
    void addMenuAction(QAction *action) { menuActions_.append(action); }

    // Find (Ctrl+F, F3, Shift+F3 anywhere in the view's window).
    FindBar *findBar() const { return findBar_; }
    // "Show only lines matching" (Ctrl+Shift+F, or the context menu), made when first asked for.
    LogFilter *filter();
    // The strip of marks beside the scroll bar.
    LogMarks *marks() const { return marks_; }
    // Whether the context menu offers the filter (not in the filter's own view).
    void setFilterable(bool filterable) { filterable_ = filterable; }

signals:
    // The text grew; from is where the new text starts.
    void textAppended(qint64 from);
    void cleared();
    // What the text says of where it is kept changed (LogText::storeNote).
    void storeNoteChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void paintLines();
    QString lineText(qint64 line, qint64 from, qint64 length) const;
    qint64 positionAt(const QPoint &point) const;
    int xOfColumn(qint64 line, qint64 column) const;
    int lineHeight() const;
    int visibleLines() const;
    void updateScrollBars();
    void publishSelection() const;
    void offerSelection(QClipboard::Mode mode) const;

    // What the find bar asks of the view.
    const LogText &findText() const override { return *text_; }
    qint64 findStart() const override;
    void showFound(qint64 from, qint64 to, int coveredTop) override;
    void clearFound(qint64 position) override;
    void findChanged() override;
    void findClosed() override;
    QRect findArea() const override;

    // What the marks and the filter ask of the view.
    QWidget *surfaceWidget() override { return this; }
    LogView *surfaceView() override { return this; }
    const LogText &surfaceText() const override { return *text_; }
    QRect surfaceArea() const override;
    void surfaceSelectLine(qint64 position) override { selectLineAt(position); }
    qint64 surfaceChosenLine() const override;
    void surfaceAppend(const QByteArray &lines) override { appendText(lines.constData(), lines.size(), false); }
    void surfaceClear() override { clear(); }

    std::shared_ptr<LogText> text_;
    qint64 anchor_ = 0;
    qint64 cursor_ = 0;
    int widestPainted_ = 0;
    bool selecting_ = false;
    FindBar *findBar_ = nullptr;
    LogFilter *filter_ = nullptr;
    LogMarks *marks_ = nullptr;
    bool filterable_ = true;
    QString paintedNote_;
    QList<QPointer<QAction>> menuActions_;
};
