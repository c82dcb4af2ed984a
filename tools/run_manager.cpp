// The manager's window, started on the scripts given with Run pressed for
// each, for tests that end the manager from outside (signals) and look at what
// it leaves, and for benchmarks of many runs at once; or on a sweep of a
// template, its first parameter given values, the cases made and run
// (printing "made N" once the folders are made, "ended" when the sweep is).
//
//   run-manager <script>...
//   run-manager --sweep <template> <values> <at once>   (at once 0: the table filled, nothing made)

#include "OrvExternalScriptEditor.h"
#include "SweepPanel.h"
#include "platform/quitsignals.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    quitOnTerminationRequests(application);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    OrvExternalScriptEditor window;
    window.show();
    auto *path = window.findChild<QLineEdit *>(QStringLiteral("leFileName"));
    if (arguments[1] == QLatin1String("--sweep") && arguments.size() == 5) {
        path->setText(arguments[2]);
        window.findChild<QToolButton *>(QStringLiteral("tbSweep"))->click();
        auto *panel = window.findChild<SweepPanel *>();
        QTimer::singleShot(0, panel, [panel, arguments] {
            const QStringList parameters = panel->plan().parameters;
            auto *field = parameters.isEmpty() ? nullptr
                                               : panel->findChild<QLineEdit *>(QLatin1String("list_") + parameters.first());
            if (!field)
                return QApplication::exit(3);
            field->setText(arguments[3]);
            panel->findChild<QPushButton *>(QStringLiteral("pbFill"))->click();
            if (arguments[4].toInt() <= 0)
                return;
            panel->findChild<QSpinBox *>(QStringLiteral("sbAtOnce"))->setValue(arguments[4].toInt());
            panel->findChild<QPushButton *>(QStringLiteral("pbMake"))->click();
        });
        auto *made = new QTimer(panel);
        QObject::connect(made, &QTimer::timeout, panel, [panel, made] {
            if (!panel->batch())
                return;
            made->stop();
            std::printf("made %d\n", int(panel->batch()->cases().size()));
            std::fflush(stdout);
            QObject::connect(panel->batch(), &SweepBatch::ended, [] {
                std::printf("ended\n");
                std::fflush(stdout);
            });
        });
        made->start(5);
        return application.exec();
    }
    for (const QString &script : arguments.mid(1)) {
        path->setText(script);
        window.run();
    }
    return application.exec();
}
