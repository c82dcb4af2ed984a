/*
 * Questions from ssh logins wait in one queue and are put to the user one dialog at a time. The
 * answerer installed by answerSshQuestions() queues each question with its reply; showNext() opens
 * a dialog for the first whose asker still exists, and that dialog's destruction lets the next one
 * come. Whether a dialog ends by a button, by being closed or because the asker is gone, the
 * answer passes through answered(), which calls the reply at most once; a refusal is an optional
 * without a value.
 */
#include "SshQuestionDialog.h"

#include "Questions.h"
#include "ui_SshQuestionDialog.h"

#include <QApplication>
#include <QPushButton>

#include <deque>

namespace {

struct Waiting {
    SshQuestion question;
    std::function<void(std::optional<QString>)> reply;
};

std::deque<Waiting> &waiting()
{
    static std::deque<Waiting> questions;
    return questions;
}

// True from just before a dialog is built until it is destroyed, not merely hidden.
bool &showing()
{
    static bool one = false;
    return one;
}

// The window in front, or any of the program's.
QWidget *dialogParent()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !qobject_cast<QDialog *>(widget))
            return widget;
    return nullptr;
}

// The loop goes round again only to pass over questions whose asker is gone; opening a dialog sets
// showing() and ends it.
void showNext()
{
    while (!showing() && !waiting().empty()) {
        Waiting next = std::move(waiting().front());
        waiting().pop_front();
        if (!next.question.asker)
            continue; // that login ended meanwhile
        showing() = true;
        auto *dialog = new SshQuestionDialog(next.question, std::move(next.reply), dialogParent());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QObject::destroyed, [] {
            showing() = false;
            // Queued, because destroyed comes from inside the dialog's destructor: the next dialog
            // is then built from the event loop, once the old one is gone.
            QMetaObject::invokeMethod(qApp, &showNext, Qt::QueuedConnection);
        });
        dialog->open();
    }
}

} // namespace

SshQuestionDialog::SshQuestionDialog(const SshQuestion &question, std::function<void(std::optional<QString>)> reply,
                                     QWidget *parent)
    : QDialog(parent)
    , ui_(std::make_unique<Ui::SshQuestionDialog>())
    , kind_(question.kind)
    , reply_(std::move(reply))
{
    ui_->setupUi(this);
    // Wide enough that ssh's question and a host's words above it keep to
    // their lines; a wrapped label alone would shrink to its longest word.
    ui_->lblQuestion->setMinimumWidth(fontMetrics().averageCharWidth() * 56);
    ui_->lblQuestion->setText(question.prompt);
    switch (question.kind) {
    case SshQuestion::HostKey:
        setWindowTitle(tr("Unknown host key: %1").arg(question.host));
        // Only the text before ssh's yes-or-no phrase is kept, since the buttons ask that here:
        // "Fingerprint is X. Are you sure ..." becomes "Fingerprint is X." A prompt without the
        // phrase is shown whole.
        ui_->lblQuestion->setText(
            question.prompt.section(QStringLiteral("Are you sure you want to continue connecting"), 0, 0).trimmed()
            + tr("\n\nAccept the key only if it is the one your cluster's administrators give; ssh then keeps it in "
                 "known_hosts."));
        ui_->leAnswer->hide();
        ui_->lblNote->hide();
        ui_->bbAnswer->button(QDialogButtonBox::Ok)->setText(tr("&Accept key"));
        ui_->bbAnswer->button(QDialogButtonBox::Cancel)->setText(tr("&Refuse"));
        refuseByDefault();
        break;
    case SshQuestion::Confirm:
        setWindowTitle(tr("Log in to %1").arg(question.host));
        ui_->leAnswer->hide();
        ui_->lblNote->hide();
        refuseByDefault();
        break;
    case SshQuestion::Notice:
        setWindowTitle(tr("Log in to %1").arg(question.host));
        ui_->leAnswer->hide();
        ui_->lblNote->hide();
        ui_->bbAnswer->setStandardButtons(QDialogButtonBox::Ok);
        break;
    case SshQuestion::Secret:
        setWindowTitle(tr("Log in to %1").arg(question.host));
        // The host as the user named it: ssh's own words name the machine it
        // reached; what ssh or the host said since the last question comes
        // before it, as on a terminal.
        ui_->lblQuestion->setText(tr("Logging in to %1:\n%2")
                                      .arg(question.host, question.said.isEmpty()
                                                              ? question.prompt
                                                              : question.said + QLatin1Char('\n') + question.prompt));
        if (question.again)
            ui_->lblNote->setText(tr("The last answer was not accepted: asked again for this connection, and never kept."));
        ui_->leAnswer->setFocus();
        break;
    }
    connect(ui_->bbAnswer, &QDialogButtonBox::accepted, this, [this] { answered(true); });
    connect(ui_->bbAnswer, &QDialogButtonBox::rejected, this, [this] { answered(false); });
    // The login gave up meanwhile: the question is gone.
    if (question.asker)
        connect(question.asker, &QObject::destroyed, this, [this] { answered(false); });
    adjustSize();
}

// Enter and Escape both refuse: trusting a key is never a key pressed out of habit.
void SshQuestionDialog::refuseByDefault()
{
    // Both buttons must exist here: the Notice kind, left with OK alone, has no Cancel and does
    // not call this.
    QPushButton *yes = ui_->bbAnswer->button(QDialogButtonBox::Ok);
    QPushButton *no = ui_->bbAnswer->button(QDialogButtonBox::Cancel);
    answerOnlyDeliberately(yes);
    no->setDefault(true);
    no->setFocus();
}

// Escape or the window's close button can end the dialog without the button box; a reply still
// held then gets its refusal here.
SshQuestionDialog::~SshQuestionDialog()
{
    if (reply_)
        answered(false);
}

void SshQuestionDialog::answered(bool accepted)
{
    // Taken out before it is called: if the reply makes the asker go, or the dialog is destroyed
    // afterwards, nothing is left to call twice.
    std::function<void(std::optional<QString>)> reply = std::exchange(reply_, nullptr);
    std::optional<QString> answer;
    if (accepted) {
        switch (kind_) {
        case SshQuestion::HostKey:
        case SshQuestion::Confirm:
            answer = QStringLiteral("yes");
            break;
        case SshQuestion::Notice:
            // An empty string is still an answer; only a missing value means refused.
            answer = QString();
            break;
        case SshQuestion::Secret:
            answer = ui_->leAnswer->text();
            break;
        }
    }
    // Only after the text is copied into the answer, or the reply would get an empty string.
    ui_->leAnswer->clear();
    if (reply)
        reply(answer);
    if (isVisible())
        close();
}

void SshQuestionDialog::answerSshQuestions()
{
    setSshAnswerer([](const SshQuestion &question, std::function<void(std::optional<QString>)> reply) {
        waiting().push_back({question, std::move(reply)});
        showNext();
    });
}
