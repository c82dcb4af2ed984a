/*
 * Puts a modal question whose default and escape buttons are both Cancel, so closing it by any way
 * but the other button returns false.
 */
#include "Questions.h"

#include <QMessageBox>
#include <QPushButton>

void answerOnlyDeliberately(QPushButton *button)
{
    button->setAutoDefault(false);
}

bool askBeforeDoing(QWidget *parent, const QString &title, const QString &text, const QString &doText,
                    const QString &informative)
{
    QMessageBox ask(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    ask.setObjectName(QStringLiteral("askBeforeDoing"));
    if (!informative.isEmpty())
        ask.setInformativeText(informative);
    QPushButton *yes = ask.addButton(doText, QMessageBox::AcceptRole);
    // A dialog's push buttons are auto-default, and one with the focus would take Enter from
    // Cancel.
    answerOnlyDeliberately(yes);
    ask.setDefaultButton(ask.addButton(QMessageBox::Cancel));
    ask.setEscapeButton(QMessageBox::Cancel);
    ask.exec();
    return ask.clickedButton() == yes;
}
