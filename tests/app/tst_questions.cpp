// Every question of ours whose yes lets something in (a host key, case
// folders written over, runs stopped): keys pressed out of habit answer no.
#include "GoingRun.h"
#include "Questions.h"
#include "SshPrompts.h"
#include "SshQuestionDialog.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

// One key press to deliver. The defaults are a plain Return with the focus left wherever the
// question put it, which is the habit press most cases are about.
struct Keys {
    Qt::Key key = Qt::Key_Return;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString focusOn; // a button's text to put the focus on first, as Tab would
};

// Compares the whole text with its ampersand, so callers pass "&Write again" and not "Write
// again". Returns null when no button matches.
QPushButton *buttonNamed(QWidget *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Presses keys in the question that opens next, once it has the focus: the
// key goes where a user's key goes, to the focus widget.
void pressInNextQuestion(const Keys &keys)
{
    // The questions asked through this helper block in their own event loop until answered, so the
    // press has to come from a timer set going beforehand. It polls until the question is up.
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, keys] {
        QWidget *question = QApplication::activeModalWidget();
        // Waiting for activation as well as visibility matters, as the focus widget belongs to the
        // active window; an earlier press could land in the parent window.
        if (!question || !question->isVisible() || QApplication::activeWindow() != question)
            return;
        // Makes this one press per call. Deletion is deferred to the event loop, so the running
        // lambda and its captured keys stay valid to the end.
        timer->deleteLater();
        if (!keys.focusOn.isEmpty())
            if (QPushButton *button = buttonNamed(question, keys.focusOn))
                button->setFocus(Qt::TabFocusReason);
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : question;
        QTest::keyClick(target, keys.key, keys.modifiers);
    });
    timer->start(10);
}

} // namespace

class TestQuestions : public QObject
{
    Q_OBJECT

private slots:
    void askBeforeDoing_data();
    void askBeforeDoing();
    void sshQuestions_data();
    void sshQuestions();
    void aRunGoingAlready();
};

void TestQuestions::askBeforeDoing_data()
{
    // Keys and modifiers travel as plain ints and are cast back in the test, so the enums
    // themselves need not be column types.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focusOn");
    QTest::addColumn<bool>("done");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << QString() << false;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QString() << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << QString() << false;
    // Having the focus on yes is not enough for Enter to mean yes; Space on the same button, in
    // the next row, is taken as deliberate.
    QTest::newRow("Enter on yes") << int(Qt::Key_Return) << int(Qt::NoModifier) << QStringLiteral("&Write again")
                                  << false;
    QTest::newRow("Space on yes") << int(Qt::Key_Space) << int(Qt::NoModifier) << QStringLiteral("&Write again")
                                  << true;
    // Alt+W comes from the ampersand in "&Write again", so changing that text means changing this
    // key.
    QTest::newRow("mnemonic") << int(Qt::Key_W) << int(Qt::AltModifier) << QString() << true;
}

void TestQuestions::askBeforeDoing()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focusOn);
    QFETCH(bool, done);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Has to come before the call below, which returns only once the question is answered.
    pressInNextQuestion({Qt::Key(key), Qt::KeyboardModifiers(modifiers), focusOn});
    // The leading :: reaches the free function under test; without it the name would find this
    // test slot, which takes no arguments.
    QCOMPARE(::askBeforeDoing(&window, QStringLiteral("Sweep"), QStringLiteral("3 case folders exist already."),
                              QStringLiteral("&Write again")),
             done);
}

void TestQuestions::sshQuestions_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focusOn");
    QTest::addColumn<QString>("answer"); // empty: refused
    const QString hostKey = QStringLiteral(
        "The authenticity of host 'login (192.0.2.7)' can't be established.\n"
        "ED25519 key fingerprint is SHA256:2b6wQ8Hq0bY2zvJmHq0bQ3mD1yv3l1t8Nq9XrXbJ4Ck.\n"
        "Are you sure you want to continue connecting (yes/no/[fingerprint])?");
    const QString confirm = QStringLiteral("Allow use of key id_ed25519?");
    QTest::newRow("host key, Enter") << int(SshQuestion::HostKey) << hostKey << int(Qt::Key_Return)
                                     << int(Qt::NoModifier) << QString() << QString();
    QTest::newRow("host key, Escape") << int(SshQuestion::HostKey) << hostKey << int(Qt::Key_Escape)
                                      << int(Qt::NoModifier) << QString() << QString();
    QTest::newRow("host key, Enter on Accept") << int(SshQuestion::HostKey) << hostKey << int(Qt::Key_Return)
                                               << int(Qt::NoModifier) << QStringLiteral("&Accept key") << QString();
    // The one row that accepts: Alt+A, from "&Accept key", must reply with the word "yes" that the
    // prompt asks for.
    QTest::newRow("host key, its mnemonic") << int(SshQuestion::HostKey) << hostKey << int(Qt::Key_A)
                                            << int(Qt::AltModifier) << QString() << QStringLiteral("yes");
    QTest::newRow("confirm, Enter") << int(SshQuestion::Confirm) << confirm << int(Qt::Key_Return)
                                    << int(Qt::NoModifier) << QString() << QString();
}

void TestQuestions::sshQuestions()
{
    QFETCH(int, kind);
    QFETCH(QString, prompt);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focusOn);
    QFETCH(QString, answer);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    SshQuestionDialog::answerSshQuestions();
    QObject asker;
    SshQuestion question;
    question.kind = SshQuestion::Kind(kind);
    question.host = QStringLiteral("login");
    question.prompt = prompt;
    question.asker = &asker;
    // Kept apart from reply because a refusal arrives as an empty optional, which is also what
    // reply holds before anything has come.
    bool replied = false;
    std::optional<QString> reply;
    askSsh(question, [&](std::optional<QString> given) {
        replied = true;
        reply = given;
    });
    // The answer comes through a callback, so the test goes on after asking and can press the key
    // itself, without the timer helper.
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                && QApplication::activeWindow() == dialog);
    if (!focusOn.isEmpty())
        buttonNamed(dialog, focusOn)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(replied);
    // A refusal reads as an empty string here, so this line alone would let an empty reply pass as
    // one. The next line tells them apart: for "host key, Enter" the answer is empty, so
    // has_value() must be false.
    QCOMPARE(reply.value_or(QString()), answer);
    QCOMPARE(reply.has_value(), !answer.isEmpty());
}

void TestQuestions::aRunGoingAlready()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Return with the focus on the stopping button must still only show the run.
    pressInNextQuestion({Qt::Key_Return, Qt::NoModifier, QStringLiteral("&Stop it and run again")});
    QCOMPARE(int(askAboutGoingRun(&window, QStringLiteral("/cases/wing.script"), QStringLiteral("job 12"), false)),
             int(GoingRunAnswer::Show));
    pressInNextQuestion({Qt::Key_Return, Qt::NoModifier, QString()});
    QCOMPARE(int(askAboutGoingRun(&window, QStringLiteral("/cases/wing.script"), QStringLiteral("job 12"), false)),
             int(GoingRunAnswer::Show));
    pressInNextQuestion({Qt::Key_Escape, Qt::NoModifier, QString()});
    QCOMPARE(int(askAboutGoingRun(&window, QStringLiteral("/cases/wing.script"), QStringLiteral("job 12"), false)),
             int(GoingRunAnswer::Cancel));
    // Stopping takes its mnemonic from the keyboard; were it without one, the
    // question would still be open, and Escape leaves it.
    QTimer::singleShot(0, qApp, [] {
        // Runs once the question below has started its event loop, since the call that opens it
        // blocks.
        QWidget *question = nullptr;
        if (!QTest::qWaitFor([&] { return (question = QApplication::activeModalWidget()) && QApplication::activeWindow() == question; }))
            return;
        // Turns null if the question is deleted on closing, so the wait below can look at it
        // without touching a dead widget.
        QPointer<QWidget> open(question);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        if (!QTest::qWaitFor([&] { return !open || !open->isVisible(); }) && open)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    QCOMPARE(int(askAboutGoingRun(&window, QStringLiteral("/cases/wing.script"), QStringLiteral("job 12"), false)),
             int(GoingRunAnswer::StopAndRunAgain));
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestQuestions)
#include "tst_questions.moc"
