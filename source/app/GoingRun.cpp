#include "GoingRun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("GoingRun", text);
}
} // namespace

GoingRunAnswer askAboutGoingRun(QWidget *parent, const QString &script, const QString &where, bool mayStillBeGoing)
{
    const QString name = QFileInfo(script).fileName();
    QMessageBox ask(QMessageBox::Question, parent ? parent->windowTitle() : QString(),
                    mayStillBeGoing ? tr("A run of %1 may still be queued or running (%2).").arg(name, where)
                                    : tr("%1 is running already (%2).").arg(name, where),
                    QMessageBox::NoButton, parent);
    ask.setObjectName(QStringLiteral("goingRunQuestion"));
    ask.setInformativeText(tr("A second run would write into the same log."));
    QPushButton *again = ask.addButton(tr("Stop it and run again"), QMessageBox::DestructiveRole);
    QPushButton *show = ask.addButton(tr("Show it"), QMessageBox::AcceptRole);
    ask.addButton(QMessageBox::Cancel);
    ask.setDefaultButton(show);
    ask.exec();
    if (ask.clickedButton() == again)
        return GoingRunAnswer::StopAndRunAgain;
    if (ask.clickedButton() == show)
        return GoingRunAnswer::Show;
    return GoingRunAnswer::Cancel;
}

bool sameScript(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QFileInfo first(a), second(b);
    const QString canonical = first.canonicalFilePath();
    return !canonical.isEmpty() ? canonical == second.canonicalFilePath() : first.absoluteFilePath() == second.absoluteFilePath();
}
