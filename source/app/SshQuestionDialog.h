#pragma once

#include "SshPrompts.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class SshQuestionDialog;
}

// What ssh asks while it logs in to a cluster, asked in the window: a
// password, passphrase or one-time code typed unseen, or a host key not known
// yet, shown with its fingerprint and accepted only by the user's choice.
// The answer goes back once and is not kept.
class SshQuestionDialog : public QDialog
{
    Q_OBJECT

public:
    SshQuestionDialog(const SshQuestion &question, std::function<void(std::optional<QString>)> reply,
                      QWidget *parent);
    ~SshQuestionDialog() override;

    // Makes the window's dialogs the ones that answer ssh's questions, one at a time.
    static void answerSshQuestions();

private:
    void answered(bool accepted);
    void refuseByDefault();

    std::unique_ptr<Ui::SshQuestionDialog> ui_;
    SshQuestion::Kind kind_;
    std::function<void(std::optional<QString>)> reply_;
};
