#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Notices the desktop shows outside the window (a run ended, an alarm), for
// when the window is not in front; a click on one emits clicked with the id
// show() gave it. On Linux the freedesktop notification service on the
// session bus, on Windows a message of a tray icon. Nothing here ever waits
// on the service: a desktop that stops answering never holds up the window.
class DesktopNotices : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotices(QObject *parent = nullptr);
    ~DesktopNotices() override;

    // Whether the desktop has somewhere to show notices (a notification
    // service, a system tray).
    bool available() const;
    // Shows a notice; its id, or 0 when it cannot be shown.
    quint32 show(const QString &title, const QString &text);

signals:
    void clicked(quint32 id);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};
