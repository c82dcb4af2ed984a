#include "LogPane.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

QString logText(const QByteArray &bytes)
{
    QString text = QString::fromLatin1(bytes);
    text.remove(QChar(u'\0'));
    return text;
}

void appendLogParagraph(QTextEdit *pane, const QString &text)
{
    QScrollBar *bar = pane->verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();

    QTextDocument *document = pane->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (!document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    cursor.endEditBlock();

    if (atBottom)
        bar->setValue(bar->maximum());
}
