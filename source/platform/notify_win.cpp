// A tray icon's message: the icon (the window's) comes with the first notice
// and stays; a click on a message is on the last one shown (Windows keeps one
// at a time per icon).

#include "notify.h"

#include <QApplication>
#include <QSystemTrayIcon>

struct DesktopNotices::Private
{
    QSystemTrayIcon *tray = nullptr;
    quint32 lastId = 0;
};

DesktopNotices::DesktopNotices(QObject *parent)
    : QObject(parent)
    , d_(std::make_unique<Private>())
{
}

DesktopNotices::~DesktopNotices() = default;

bool DesktopNotices::available() const
{
    return QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages();
}

quint32 DesktopNotices::show(const QString &title, const QString &text)
{
    if (!available())
        return 0;
    if (!d_->tray) {
        d_->tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
        d_->tray->setToolTip(QStringLiteral("CFD Script Manager"));
        connect(d_->tray, &QSystemTrayIcon::messageClicked, this, [this] { emit clicked(d_->lastId); });
    }
    d_->tray->show();
    d_->tray->showMessage(title, text, QApplication::windowIcon());
    return ++d_->lastId;
}
