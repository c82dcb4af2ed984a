#include "RunView.h"

#include "ColouredButton.h"
#include "LogTail.h"
#include "LogView.h"
#include "ManagerSettings.h"
#include "ResidualPlot.h"
#include "ResultFetch.h"
#include "Run.h"
#include "RunBook.h"
#include "RunList.h"
#include "RunWatch.h"
#include "RunText.h"
#include "SshHost.h"
#include "StatusLabel.h"
#include "StatusRow.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

RunView::RunView(QMainWindow *window, const RunViewPlaces &places, ResidualPlot *plot)
    : QObject(window)
    , window_(window)
    , places_(places)
    , plot_(plot)
    , logTail_(std::make_unique<LogTail>(places.pane))
{
    addStopButton();
    addPaneActions();
    addAlarmBar();
    addDetail();

    // A log streamed in by its run is read soon after it grows, at most every
    // 50 ms, besides the polls.
    logNudge_ = new QTimer(window);
    logNudge_->setObjectName(QStringLiteral("logNudge"));
    logNudge_->setSingleShot(true);
    logNudge_->setInterval(50);
    connect(logNudge_, &QTimer::timeout, this, &RunView::poll);

    elapsedTicker_ = new QTimer(window);
    elapsedTicker_->setObjectName(QStringLiteral("elapsedTicker"));
    elapsedTicker_->setInterval(1000);
    connect(elapsedTicker_, &QTimer::timeout, this, &RunView::refresh);

    // The pane falling back to memory, or finding its log changed, says so
    // beside the run, at once.
    connect(places_.pane, &LogView::textAppended, this, [this] {
        if (places_.pane->text().storeNote() != shownStoreNote_)
            refresh();
    });
    connect(places_.pane, &LogView::storeNoteChanged, this, [this] {
        if (places_.pane->text().storeNote() != shownStoreNote_)
            refresh();
    });
}

// Defined here, where LogTail is a complete type: the header only declares it, and the unique_ptr
// needs the whole class to delete it.
RunView::~RunView() = default;

void RunView::addDetail()
{
    lblDetail = new StatusLabel;
    lblDetail->setObjectName(QStringLiteral("lblDetail"));
    lblDetail->setTextFormat(Qt::PlainText);
    QBoxLayout *row = places_.statusRow;
    row->insertWidget(row->indexOf(places_.status) + 1, lblDetail);
    pbFetch = new QPushButton(tr("&Fetch results"));
    pbFetch->setObjectName(QStringLiteral("pbFetch"));
    pbFetch->hide();
    pbFetchProgress = new QProgressBar;
    pbFetchProgress->setObjectName(QStringLiteral("pbFetchProgress"));
    pbFetchProgress->setMaximumWidth(160);
    pbFetchProgress->hide();
    row->insertWidget(row->indexOf(lblDetail) + 1, pbFetch);
    row->insertWidget(row->indexOf(pbFetch) + 1, pbFetchProgress);
    QWidget::setTabOrder(places_.beforeFetch, pbFetch);
    connect(pbFetch, &QPushButton::clicked, this, &RunView::fetchResults);
    new StatusRow(places_.area, places_.column, row, places_.status, lblDetail);
}

void RunView::addStopButton()
{
    tbStop = new QToolButton;
    tbStop->setObjectName(QStringLiteral("tbStop"));
    tbStop->setText(tr("Stop"));
    tbStop->setSizePolicy(places_.run->sizePolicy());
    QPalette stopColours = tbStop->palette();
    stopColours.setColor(QPalette::Button, QColor(214, 96, 77));
    tbStop->setPalette(stopColours);
    showPaletteColour(places_.run);
    showPaletteColour(tbStop);
    tbStop->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    tbStop->setToolTip(tr("Stop the run: ends the solver, or cancels the cluster job (%1)")
                           .arg(tbStop->shortcut().toString(QKeySequence::NativeText)));
    places_.column->insertWidget(places_.column->indexOf(places_.run) + 1, tbStop);
    tbStop->hide();
    QWidget::setTabOrder(places_.run, tbStop);
    connect(tbStop, &QToolButton::clicked, this, &RunView::stop);
}

void RunView::addPaneActions()
{
    LogView *pane = places_.pane;
    actLogAsInFile = new QAction(tr("Show the log as in the file"), this);
    actLogAsInFile->setObjectName(QStringLiteral("actLogAsInFile"));
    actLogAsInFile->setCheckable(true);
    // The file's own lines unless a paragraph per poll was chosen: that form
    // splits a line the solver wrote in two pieces, numbers too.
    actLogAsInFile->setChecked(managerSetting(QStringLiteral("log")) != QLatin1String("paragraphs"));
    logTail_->setContinuous(actLogAsInFile->isChecked());
    connect(actLogAsInFile, &QAction::toggled, this, [this](bool asInFile) {
        storeManagerSettings({{QStringLiteral("log"), asInFile ? QStringLiteral("as-in-file") : QStringLiteral("paragraphs")}});
        logTail_->setContinuous(asInFile);
        poll(); // shown again in the new form now, not at the next poll
    });
    pane->addMenuAction(actLogAsInFile);

    // Columns of a residual table stay under their headers in a fixed-width font.
    actFixedWidthFont = new QAction(tr("Fixed-width font"), this);
    actFixedWidthFont->setObjectName(QStringLiteral("actFixedWidthFont"));
    actFixedWidthFont->setCheckable(true);
    const QFont proportional = pane->font();
    const auto showFont = [pane, proportional](bool fixed) {
        QFont font = proportional;
        if (fixed) {
            font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPointSizeF(proportional.pointSizeF());
        }
        pane->setFont(font);
    };
    actFixedWidthFont->setChecked(managerSetting(QStringLiteral("log-font")) == QLatin1String("fixed"));
    showFont(actFixedWidthFont->isChecked());
    connect(actFixedWidthFont, &QAction::toggled, this, [showFont](bool fixed) {
        storeManagerSettings({{QStringLiteral("log-font"), fixed ? QStringLiteral("fixed") : QString()}});
        showFont(fixed);
    });
    pane->addMenuAction(actFixedWidthFont);

    actOpenLogFolder = new QAction(tr("Open the log's folder"), this);
    actOpenLogFolder->setObjectName(QStringLiteral("actOpenLogFolder"));
    actOpenLogFolder->setEnabled(false);
    connect(actOpenLogFolder, &QAction::triggered, this, [this] {
        const QString folder = QFileInfo(logPath_).absolutePath();
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            showFailure(tr("Nothing on this desktop opens folders: the log's folder is %1.").arg(QDir::toNativeSeparators(folder)));
    });
    pane->addMenuAction(actOpenLogFolder);
}

void RunView::addAlarmBar()
{
    alarmBar = new QFrame;
    alarmBar->setObjectName(QStringLiteral("alarmBar"));
    alarmBar->setFrameShape(QFrame::StyledPanel);
    alarmBar->setAutoFillBackground(true);
    QPalette colours = alarmBar->palette();
    colours.setColor(QPalette::Window, QColor(253, 236, 200));
    colours.setColor(QPalette::WindowText, QColor(60, 30, 0));
    alarmBar->setPalette(colours);
    auto *row = new QHBoxLayout(alarmBar);
    row->setContentsMargins(8, 4, 4, 4);
    lblAlarm = new QLabel;
    lblAlarm->setObjectName(QStringLiteral("lblAlarm"));
    lblAlarm->setTextFormat(Qt::PlainText);
    lblAlarm->setWordWrap(true); // read whole: it says what is wrong
    lblAlarm->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pbAlarmStop = new QPushButton(tr("&Stop"));
    pbAlarmStop->setObjectName(QStringLiteral("pbAlarmStop"));
    pbAlarmStop->setToolTip(tbStop->toolTip());
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("tbAlarmClose"));
    close->setText(QStringLiteral("\u00d7"));
    close->setAutoRaise(true);
    close->setToolTip(tr("Hide this until the residuals say something else"));
    row->addWidget(lblAlarm, 1);
    row->addWidget(pbAlarmStop);
    row->addWidget(close);
    places_.column->insertWidget(places_.column->indexOf(places_.paneTitle), alarmBar);
    alarmBar->hide();
    connect(pbAlarmStop, &QPushButton::clicked, this, &RunView::stop);
    connect(close, &QToolButton::clicked, this, [this] {
        dismissedAlarm_ = shownAlarm_;
        alarmBar->hide();
    });
    connect(plot_, &ResidualPlot::alarmChanged, this, &RunView::showAlarm);
    // A point of the plot clicked: its log line, selected and in view.
    // The plot's points and marks know where their line is in the log file.
    connect(plot_, &ResidualPlot::lineClicked, this, [this](qint64 offset) {
        if (const qint64 position = logTail_->positionOf(offset); position >= 0)
            places_.pane->selectLineAt(position);
    });
    // The target belongs to the script of the run shown.
    connect(plot_, &ResidualPlot::targetEdited, this, [this](double target) {
        if (shown_)
            rememberTarget(shown_->script(), target);
        else if (!script_.isEmpty())
            rememberTarget(script_, target);
    });
}

// What the residuals say is wrong, in words, for as long as it holds; a new
// alarm asks for attention as a run's end does.
void RunView::showAlarm()
{
    const ConvergenceWatch::Alarm alarm = plot_->alarm();
    QStringList names;
    for (int quantity : alarm.quantities)
        names << plot_->quantities().value(quantity);
    QString text;
    switch (alarm.kind) {
    case ConvergenceWatch::Alarm::None: break;
    case ConvergenceWatch::Alarm::Broken:
        text = tr("%1: NaN or infinity in the residuals. The run has broken down.").arg(names.join(QLatin1String(", ")));
        break;
    case ConvergenceWatch::Alarm::Diverging:
        text = tr("%1: diverging, the residuals rise by more than a decade over the last iterations.")
                   .arg(names.join(QLatin1String(", ")));
        break;
    case ConvergenceWatch::Alarm::Stalled:
        text = tr("No residual has fallen since iteration %1.").arg(QString::number(alarm.sinceIteration, 'g', 10));
        break;
    }
    // A cluster job whose time limit comes before its target: said when the
    // residuals have nothing worse to say.
    int kind = int(alarm.kind);
    if (alarm.kind == ConvergenceWatch::Alarm::None && shown_ && shown_->status().phase == RunStatus::Running
        && shown_->status().timeLeftSeconds >= 0) {
        const RunStatus &status = shown_->status();
        // The time left was true at timeLeftAt, so what has passed since is taken off. With 600 s
        // left as told 45 s ago, left is 555; if the target needs 700 s more, the time limit alarm
        // is raised, and at 500 s it is not. A needed time of zero or less raises nothing.
        const double left = double(status.timeLeftSeconds - status.timeLeftAt.secsTo(QDateTime::currentDateTime()));
        const double needed = plot_->secondsToTarget();
        if (needed > 0 && needed > left) {
            kind = TimeLimitAlarm;
            text = tr("The job's time limit ends it in %1, before it reaches %2 (about %3 at this pace).")
                       .arg(ResidualPlot::duration(std::max(0.0, left)), QString::number(plot_->target(), 'g', 3),
                            ResidualPlot::duration(needed));
        }
    }
    // A dismissal holds only while the same kind goes on. If the user closes the time limit alarm
    // (100) and the residuals then diverge, the kind differs, the dismissal is cleared and the bar
    // shows. An alarm that ceases and later returns is shown again too.
    if (kind == 0 || kind != dismissedAlarm_)
        dismissedAlarm_ = 0;
    const bool show = kind != 0 && dismissedAlarm_ == 0;
    // isHidden() asks about the bar's own state, so a window that is not on screen does not make
    // the same alarm appear anew at each refresh.
    const bool appearing = show && (alarmBar->isHidden() || kind != shownAlarm_); // not each new count of a clock
    shownAlarm_ = kind;
    lblAlarm->setText(text);
    lblAlarm->setToolTip(text);
    // An alarm can outlast its run, and then there is nothing left to stop.
    pbAlarmStop->setVisible(shown_ && !shown_->isOver());
    alarmBar->setVisible(show);
    if (appearing)
        emit alarmAppeared();
}

// The log the pane follows, named where the pane is.
void RunView::setLogPath(const QString &path)
{
    logPath_ = path;
    logTail_->restart(logPath_);
    plot_->setSourceName(logPath_);
    places_.paneTitle->setToolTip(path.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(logPath_).absoluteFilePath()));
    actOpenLogFolder->setEnabled(!path.isEmpty());
}

void RunView::show(Run *run, LogFate fate, const QByteArray &keptOutline, RunWatch *reading)
{
    if (shown_)
        shown_->disconnect(this);
    keepShownOutline();
    plotReading(run && fate == LogFate::Intact ? reading : nullptr);
    shown_ = run;
    keptNote_.clear();
    kept_ = {};
    dismissedAlarm_ = 0;
    if (!fetch_)
        pbFetchProgress->hide(); // what a fetch for another run ended with
    if (!run) {
        setLogPath(QString());
        plot_->setPrevious({});
        drawCompared();
        refresh();
        return;
    }
    plot_->setTarget(targetFor(run->script()));
    if (fate == LogFate::Intact) {
        setLogPath(run->logPath());
        plot_->setPrevious(qobject_cast<PastRun *>(run) || run->isOver() ? QByteArray() : lastRunOutline(run->script()));
    } else {
        // Drawn as a run compared, in full, with the axes following it.
        setLogPath(QString());
        plot_->setPrevious({});
        kept_ = {tr("%1 (kept)").arg(QFileInfo(run->script()).completeBaseName()), keptOutline};
        keptNote_ = fate == LogFate::Gone ? tr("The log is gone; the plot is what was kept of the run.")
                                          : tr("A later run wrote over the log; the plot is what was kept.");
    }
    drawCompared();
    poll(); // what the log holds now, at once: a past run's has no poll timer to wait for
    connect(run, &Run::changed, this, &RunView::refresh);
    connect(run, &Run::logGrew, this, [this] {
        if (!logNudge_->isActive()) // not restarted: a steady stream is still read every 50 ms
            logNudge_->start();
    });
    refresh();
}

void RunView::compare(const RunList &runs)
{
    // Named by script; by when it started too where two runs of one script are.
    QStringList scripts;
    for (const Run *run : runs.compared())
        scripts << QFileInfo(run->script()).completeBaseName();
    // Built afresh each time, so a run no longer ticked drops out.
    compared_.clear();
    for (const Run *run : runs.compared()) {
        QString name = QFileInfo(run->script()).completeBaseName();
        const QDateTime started = run->status().started.toLocalTime();
        // With two runs of "wing" and one of "tail" ticked, count("wing") is 2, so both get their
        // start time added, while "tail" keeps its bare name. A run started today gets the time
        // with seconds, an older one its day and month too. Without a valid start the name stays
        // bare.
        if (scripts.count(name) > 1 && started.isValid())
            name += QLatin1Char(' ') + started.toString(started.date() == QDate::currentDate() ? QStringLiteral("HH:mm:ss")
                                                                                               : QStringLiteral("d MMM HH:mm"));
        compared_.push_back({name, runs.outlineOf(run)});
    }
    drawCompared();
}

void RunView::drawCompared()
{
    std::vector<ResidualPlot::ComparedRun> drawn;
    // The kept outline goes first, before the ticked runs. It is held apart from them so that a
    // change of ticks in compare() does not lose it.
    if (!kept_.outline.isEmpty())
        drawn.push_back(kept_);
    drawn.insert(drawn.end(), compared_.begin(), compared_.end());
    plot_->setCompared(drawn);
}

void RunView::poll()
{
    logTail_->poll();
    if (reading_)
        reading_->poll();
}

// The plot draws what the run's one reading places, and shows its judge.
void RunView::plotReading(RunWatch *reading)
{
    if (reading_)
        reading_->disconnect(this);
    reading_ = reading;
    plot_->clear();
    if (!reading)
        return;
    plot_->setJudge(reading->judge());
    connect(reading, &RunWatch::restarted, this, [this] { plot_->clear(); });
    connect(reading, &RunWatch::placed, this, [this, reading](const Placed &placed) { plot_->addPlaced(placed, reading->judge()); });
    // What the list's turn read shows in the pane at once, not at the pane's next poll.
    connect(reading, &RunWatch::judged, this, [this, reading] {
        plot_->setJudge(reading->judge());
        logTail_->poll();
    });
}

void RunView::keepShownOutline()
{
    // A past run is left out, so that looking at an old run does not replace the outline of the
    // script's latest. An empty plot is not kept either, as it holds nothing to draw.
    if (shown_ && !qobject_cast<PastRun *>(shown_.data()) && !plot_->isEmpty())
        keepRunOutline(shown_->script(), plot_->outline());
}

void RunView::refresh()
{
    tbStop->setVisible(shown_ && !shown_->isOver());
    showAlarm();
    if (!shown_) {
        elapsedTicker_->stop();
        plot_->setRunEnding(QString());
        places_.status->clear();
        places_.status->setToolTip(QString());
        lblDetail->clear();
        pbFetch->hide();
        return;
    }
    // How the run ended, if not cleanly, goes first under the plot.
    const RunStatus &status = shown_->status();
    const RunText shown = describeRun(status, QDateTime::currentDateTime());
    plot_->setRunEnding(shown_->isOver() && !(status.outcome == RunStatus::Done && status.exitCode == 0) ? shown.summary
                                                                                                         : QString());
    places_.status->setText(shown.status);
    places_.status->setToolTip(shown.toolTip);
    // Where the pane could not keep the log on disk, and holds it in memory.
    shownStoreNote_ = places_.pane->text().storeNote();
    QStringList parts;
    for (const QString &part : {shown.detail, shownStoreNote_, keptNote_})
        if (!part.isEmpty())
            parts << part;
    const QString detail = parts.join(QStringLiteral("  "));
    lblDetail->setText(detail);
    lblDetail->setToolTip(detail);
    pbFetch->setVisible(!status.runFolder.isEmpty() && !status.host.isEmpty());
    pbFetch->setToolTip(tr("Copy the run folder %1:%2 back beside the script").arg(status.host, status.runFolder));
    if (status.phase == RunStatus::Running && !status.unreachable) {
        if (!elapsedTicker_->isActive())
            elapsedTicker_->start();
    } else {
        elapsedTicker_->stop();
    }
}

void RunView::tellEnd(Run *run)
{
    connect(run, &Run::ended, this, [this, run] {
        if (run == shown_)
            refresh();
    });
}

void RunView::showFailure(const QString &text)
{
    // Made on the heap and deleted on closing, because show() returns at once and the box outlives
    // this call.
    auto *box = new QMessageBox(QMessageBox::Warning, window_->windowTitle(), text, QMessageBox::Ok, window_);
    box->setObjectName(QStringLiteral("failureMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false); // Stop and the rest of the window stay at hand
    box->show();
}

void RunView::showNotice(const QString &text, const QString &detail)
{
    if (shown_)
        shown_->disconnect(this);
    shown_ = nullptr;
    refresh();
    places_.status->setText(text);
    places_.status->setToolTip(detail.isEmpty() ? text : text + QLatin1Char('\n') + detail);
    lblDetail->setText(detail);
    lblDetail->setToolTip(detail);
}

void RunView::stop()
{
    // Serves both Stop buttons. The run may be gone by the time of the click, and then nothing
    // happens.
    if (shown_)
        shown_->stop();
}

// The shown run's folder, copied back beside its script while the window
// goes on; the bar stays with a failure until the next try.
void RunView::fetchResults()
{
    // One fetch at a time: fetch_ goes null by itself once the finished fetch is deleted.
    if (!shown_ || fetch_)
        return;
    const RunStatus &status = shown_->status();
    fetch_ = new ResultFetch(SshHost(status.host), status.runFolder, QFileInfo(shown_->script()).absolutePath(), this);
    pbFetch->setEnabled(false);
    // Puts the percentage back, as an earlier fetch leaves its closing words in the format.
    pbFetchProgress->setFormat(tr("%p%"));
    pbFetchProgress->setToolTip(tr("Fetching into %1").arg(QDir::toNativeSeparators(fetch_->target())));
    pbFetchProgress->show();
    connect(fetch_, &ResultFetch::progress, this, [this](qint64 arrived, qint64 total) {
        // In kibibytes: a progress bar counts in int.
        pbFetchProgress->setRange(0, total > 0 ? int(total / 1024) + 1 : 0);
        pbFetchProgress->setValue(int(arrived / 1024));
    });
    connect(fetch_, &ResultFetch::finished, this, [this](bool ok, const QString &message) {
        const QString target = QDir::toNativeSeparators(fetch_->target());
        // Deleted later, not now, as the fetch is still sending this very signal.
        fetch_->deleteLater();
        pbFetch->setEnabled(true);
        // A range of one step shows a full bar for success and an empty one for failure, whatever
        // the total was, and ends a busy bar.
        pbFetchProgress->setRange(0, 1);
        pbFetchProgress->setValue(ok ? 1 : 0);
        pbFetchProgress->setFormat(ok ? tr("Fetched") : tr("Fetch failed"));
        pbFetchProgress->setToolTip(ok ? tr("Fetched into %1").arg(target) : message);
    });
    // Started last, once both handlers are connected, so no progress or early failure is missed.
    fetch_->start();
}
