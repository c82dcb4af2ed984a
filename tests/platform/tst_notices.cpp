#include "notify.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
// Far below D-Bus's own 25 s: a call that waited on the service would show.
constexpr qint64 PromptMs = 2000;
} // namespace

// A notification service of the test's own: it records each notice it is
// asked to show, answers with ids of its own (from 101, never ours), and can
// hold its answers back as a service that stopped answering does.
class Notifications : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notice
    {
        QString app;
        uint replaces;
        QString icon;
        QString title;
        QString text;
        QStringList actions;
        uint id;
    };
    std::vector<Notice> notices;
    bool answering = true;

    // Answers the calls held back.
    void answerNow()
    {
        for (std::size_t i = 0; i < held_.size(); ++i)
            heldOn_.send(held_[i].createReply(QVariant::fromValue(heldIds_[i])));
        held_.clear();
        heldIds_.clear();
    }

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &title, const QString &text,
                const QStringList &actions, const QVariantMap &, int)
    {
        const uint id = uint(101 + notices.size());
        notices.push_back({app, replaces, icon, title, text, actions, id});
        if (!answering) {
            setDelayedReply(true);
            held_.push_back(message());
            heldIds_.push_back(id);
            heldOn_ = connection();
        }
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }

signals:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);

private:
    std::vector<QDBusMessage> held_;
    std::vector<uint> heldIds_;
    QDBusConnection heldOn_{QString()};
};

// The service on a connection of its own to the test's bus, as another
// program would have it; gone again with this object.
class Desktop
{
public:
    explicit Desktop(const QString &address)
        : bus_(QDBusConnection::connectToBus(address, QStringLiteral("desktop")))
    {
        bus_.registerObject(Path, &service, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        registered = bus_.registerService(Service);
    }
    ~Desktop() { leave(); }
    void leave()
    {
        if (!bus_.isConnected())
            return;
        bus_.unregisterService(Service);
        bus_.unregisterObject(Path);
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        bus_ = QDBusConnection(QString());
    }

    Notifications service;
    bool registered = false;

private:
    QDBusConnection bus_;
};

class TestNotices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shownAndClicked_data();
    void shownAndClicked();
    void withoutService_data();
    void withoutService();
    void serviceNotAnswering();

private:
    QTemporaryDir dir_;
    QProcess bus_;
    QString address_;
};

// A session bus of the test's own, that knows of no services to start: what
// is on it is only what the test puts there.
void TestNotices::initTestCase()
{
    QVERIFY(dir_.isValid());
    QFile config(dir_.filePath(QStringLiteral("session.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                     .arg(dir_.path())
                     .toUtf8());
    config.close();
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    QVERIFY2(bus_.waitForStarted(), "dbus-daemon did not start");
    while (!bus_.canReadLine() && bus_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(bus_.readLine().trimmed());
    QVERIFY(!address_.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestNotices::cleanupTestCase()
{
    bus_.kill();
    bus_.waitForFinished();
}

void TestNotices::shownAndClicked_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("onOurs");
    QTest::addColumn<bool>("clicks");

    QTest::newRow("a run's end, clicked") << "wing.script" << "Finished after 2 h 14 min" << "default" << true << true;
    QTest::newRow("an alarm, clicked") << "Alarm: nozzle 3.py" << QString::fromUtf8("p rose 3 decades – \"diverging\" <again> & again")
                                       << "default" << true << true;
    QTest::newRow("another action on it") << "wing.script" << "Stopped" << "snooze" << true << false;
    QTest::newRow("another program's notice") << "wing.script" << "Failed (exit code 1)" << "default" << false << false;
}

// A notice reaches the service as shown, and a click on it comes back as
// clicked with show()'s id; a click on anything else does not. Each case
// ends with a click on a second notice, so that one that did nothing is known
// to have been passed over, not still on its way.
void TestNotices::shownAndClicked()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, action);
    QFETCH(bool, onOurs);
    QFETCH(bool, clicks);

    Desktop desktop(address_);
    QVERIFY(desktop.registered);
    DesktopNotices notices(nullptr);
    QVERIFY(notices.available());
    QSignalSpy clicked(&notices, &DesktopNotices::clicked);

    const quint32 id = notices.show(title, text);
    QVERIFY(id != 0);
    QTRY_COMPARE(desktop.service.notices.size(), std::size_t(1));
    const Notifications::Notice shown = desktop.service.notices.front();
    QCOMPARE(shown.app, QStringLiteral("CFD Script Manager"));
    QCOMPARE(shown.icon, QStringLiteral("cfd-script-manager"));
    QCOMPARE(shown.title, title);
    QCOMPARE(shown.text, text);
    QCOMPARE(shown.replaces, 0u);
    QCOMPARE(shown.actions.size(), 2); // a key and its label
    QCOMPARE(shown.actions.front(), QStringLiteral("default"));

    emit desktop.service.ActionInvoked(onOurs ? shown.id : shown.id + 1000, action);

    const quint32 second = notices.show(QStringLiteral("second.script"), QStringLiteral("Finished"));
    QVERIFY(second != 0 && second != id);
    QTRY_COMPARE(desktop.service.notices.size(), std::size_t(2));
    emit desktop.service.ActionInvoked(desktop.service.notices.back().id, QStringLiteral("default"));
    const QList<quint32> expected = clicks ? QList<quint32>{id, second} : QList<quint32>{second};
    QTRY_COMPARE(clicked.size(), expected.size());
    QList<quint32> ids;
    for (const QList<QVariant> &each : std::as_const(clicked))
        ids.append(each.at(0).value<quint32>());
    QCOMPARE(ids, expected);
}

void TestNotices::withoutService_data()
{
    QTest::addColumn<bool>("wasThere");
    QTest::newRow("none on the bus") << false;
    QTest::newRow("one that went away") << true;
}

// No service: nothing to show on, said at once, and no notice is sent.
void TestNotices::withoutService()
{
    QFETCH(bool, wasThere);
    std::unique_ptr<Desktop> desktop;
    DesktopNotices notices(nullptr);
    if (wasThere) {
        desktop = std::make_unique<Desktop>(address_);
        QVERIFY(desktop->registered);
        QVERIFY(notices.available());
        desktop->leave();
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(Service).value());
    }
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!notices.available());
    QCOMPARE(notices.show(QStringLiteral("wing.script"), QStringLiteral("Finished")), 0u);
    QVERIFY2(clock.elapsed() < PromptMs, "waited on a service that is not there");
    if (desktop)
        QVERIFY(desktop->service.notices.empty());
}

// A service that takes a notice and does not answer: show() returns at once,
// the window's events go on, and an answer that comes late still ties a click
// to the notice.
void TestNotices::serviceNotAnswering()
{
    Desktop desktop(address_);
    QVERIFY(desktop.registered);
    desktop.service.answering = false;
    DesktopNotices notices(nullptr);
    QSignalSpy clicked(&notices, &DesktopNotices::clicked);

    QElapsedTimer clock;
    clock.start();
    const quint32 id = notices.show(QStringLiteral("wing.script"), QStringLiteral("Finished"));
    QVERIFY2(clock.elapsed() < PromptMs, "waited on the service's answer");
    QVERIFY(id != 0);
    QTRY_COMPARE(desktop.service.notices.size(), std::size_t(1)); // the service runs in this thread

    desktop.service.answerNow();
    const uint theirs = desktop.service.notices.front().id;
    // The answer and then the click, in that order on the service's connection.
    emit desktop.service.ActionInvoked(theirs, QStringLiteral("default"));
    QTRY_COMPARE(clicked.size(), 1);
    QCOMPARE(clicked.front().at(0).value<quint32>(), id);
}

QTEST_GUILESS_MAIN(TestNotices)
#include "tst_notices.moc"
