#pragma once

#include <QByteArray>
#include <QString>

class QTextEdit;

// The solver writes its log as 8-bit text: each byte is the Latin-1 character
// of the same code. Zero bytes carry no text and are dropped.
QString logText(const QByteArray &bytes);

// Appends text as a new paragraph of plain text (never interpreted as markup),
// keeping the pane scrolled to the bottom if it was there.
void appendLogParagraph(QTextEdit *pane, const QString &text);
