#pragma once

#include <QString>

class QPushButton;
class QWidget;

// Questions whose yes lets something in or cannot be taken back: a host key
// trusted, case folders written over, runs stopped. Enter and Escape answer
// no, wherever the focus is; yes takes a click, Space on it, or its mnemonic.

// Keeps Enter from pressing button even while it has the focus.
void answerOnlyDeliberately(QPushButton *button);

// Asks text (and informative beneath it, if any) with two answers, doText
// and Cancel; true only for doText.
bool askBeforeDoing(QWidget *parent, const QString &title, const QString &text, const QString &doText,
                    const QString &informative = QString());
