#include "ManagerSettings.h"
#include "OrvExternalScriptEditor.h"
#include "platform/displayoptions.h"
#include "platform/quitsignals.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QTimer>

#include <utility>

namespace {
// Calls then once, after the window's first paint (or after a second, should
// the window's own area never be painted, all of it covered).
template <class Then>
void whenFirstPainted(QWidget *window, Then then)
{
    class Watch : public QObject
    {
    public:
        Watch(QWidget *window, Then then) : QObject(window), then_(std::move(then))
        {
            window->installEventFilter(this);
            QTimer::singleShot(1000, this, &Watch::call);
        }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                QTimer::singleShot(0, this, &Watch::call);
            return QObject::eventFilter(watched, event);
        }

    private:
        void call()
        {
            if (std::exchange(done_, true))
                return;
            then_();
            deleteLater();
        }

        Then then_;
        bool done_ = false;
    };
    new Watch(window, std::move(then));
}
} // namespace

int main(int argc, char *argv[])
{
    chooseDisplayOptions();
    QApplication application(argc, argv);
    withdrawDisplayOptions();
    quitOnTerminationRequests(application);

    OrvExternalScriptEditor window;
    // A script given on the command line ("Open with" passes one); without
    // one, the script run last.
    window.showScriptAtStart(scriptToOpen(QCoreApplication::arguments()));
    window.show();
    // The icon's pictures are read once the window has painted: the desktop
    // shows it a moment later, and the window is on screen sooner.
    whenFirstPainted(&window, [] {
        QIcon icon;
        for (int size : {16, 32, 48, 64, 96, 128, 256})
            icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
        QApplication::setWindowIcon(icon);
    });
    return application.exec();
}
