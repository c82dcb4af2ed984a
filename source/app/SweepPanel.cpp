#include "SweepPanel.h"

#include "Questions.h"
#include "ui_SweepPanel.h"

#include "CaseFolders.h"
#include "ManagerSettings.h"
#include "Run.h"
#include "SweepChart.h"
#include "SweepResults.h"
#include "platform/plainfile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QEvent>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QSplitter>

#include <algorithm>
#include <cmath>

namespace {
constexpr qint64 MaxScriptBytes = 16 * 1024 * 1024;

// A plain file's bytes, at most MaxScriptBytes of them; none, with why in problem, otherwise.
QByteArray readPlain(const QString &path, QString *problem)
{
    QFile file;
    if (!openPlainFile(file, path, QIODevice::ReadOnly)) {
        *problem = QObject::tr("%1 cannot be read.").arg(QDir::toNativeSeparators(path));
        return QByteArray();
    }
    if (file.size() > MaxScriptBytes) {
        *problem = QObject::tr("%1 is too large to be a script.").arg(QDir::toNativeSeparators(path));
        return QByteArray();
    }
    return file.readAll();
}

// "1 case", "7 cases": the count and its noun, as one says it.
QString counted(qsizetype count, const char *one, const char *many)
{
    return QCoreApplication::translate("SweepPanel", count == 1 ? one : many).arg(count);
}

QString bytes(qint64 size)
{
    return QLocale().formattedDataSize(size);
}
} // namespace

SweepPanel::SweepPanel(RunList *runs, QMainWindow *window)
    : QDockWidget(tr("Sweep"), window), runs_(runs), ui_(std::make_unique<Ui::SweepPanel>()),
      results_(new SweepResults(this)), sorted_(new QSortFilterProxyModel(this)),
      watcher_(new QFileSystemWatcher(this))
{
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
        if (isVisible())
            load(chosen_);
    });
    setObjectName(QStringLiteral("sweepPanel"));
    auto *contents = new QWidget(this);
    ui_->setupUi(contents);
    setWidget(contents);
    ui_->twValues->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    sorted_->setSourceModel(results_);
    sorted_->setSortRole(SweepResults::SortRole);
    ui_->tvResults->setModel(sorted_);
    ui_->tvResults->sortByColumn(-1, Qt::AscendingOrder);
    ui_->tvResults->verticalHeader()->hide();
    // Rows as tall as their text: more cases in view where the dock is small.
    ui_->tvResults->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    ui_->twValues->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    ui_->tvResults->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui_->tvResults->horizontalHeader()->setResizeContentsPrecision(50); // a thousand cases are not all measured
    ui_->twValues->verticalHeader()->setResizeContentsPrecision(50);
    ui_->splResults->setStretchFactor(0, 3);
    ui_->splResults->setStretchFactor(1, 2);
    ui_->splResults->installEventFilter(this); // the chart goes below the table where the panel is narrow
    bool ok = false;
    if (const double kept = managerSetting(QStringLiteral("sweep-split")).toDouble(&ok); ok && kept >= 0.05 && kept <= 0.95)
        split_ = kept;
    connect(ui_->splResults, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = ui_->splResults->sizes();
        if (sizes.size() < 2 || sizes[0] + sizes[1] <= 0)
            return;
        split_ = std::clamp(double(sizes[0]) / (sizes[0] + sizes[1]), 0.05, 0.95);
        storeManagerSettings({{QStringLiteral("sweep-split"), QString::number(split_, 'f', 4)}});
    });

    checking_.setSingleShot(true);
    checking_.setInterval(150);
    connect(&checking_, &QTimer::timeout, this, &SweepPanel::check);
    chartDue_.setSingleShot(true);
    chartDue_.setInterval(100);
    connect(&chartDue_, &QTimer::timeout, this, [this] {
        updateChoices();
        updateChart();
        updateProgress();
    });

    connect(ui_->pbFill, &QPushButton::clicked, this, &SweepPanel::fill);
    connect(ui_->pbPaste, &QPushButton::clicked, this, &SweepPanel::paste);
    connect(ui_->pbReadCsv, &QPushButton::clicked, this, &SweepPanel::readCsv);
    connect(ui_->pbAddRow, &QPushButton::clicked, this, [this] {
        ui_->twValues->insertRow(ui_->twValues->rowCount());
        ui_->twValues->setCurrentCell(ui_->twValues->rowCount() - 1, 0);
        ui_->twValues->setFocus();
    });
    connect(ui_->pbRemoveRows, &QPushButton::clicked, this, [this] {
        QList<int> rows;
        for (const QModelIndex &index : ui_->twValues->selectionModel()->selectedIndexes())
            rows << index.row();
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (int row : rows)
            ui_->twValues->removeRow(row);
        checking_.start();
    });
    connect(ui_->twValues, &QTableWidget::itemChanged, this, [this] { checking_.start(); });
    connect(ui_->pbMake, &QPushButton::clicked, this, &SweepPanel::make);
    connect(ui_->cbBatch, &QComboBox::activated, this, [this](int index) {
        auto *batch = qobject_cast<SweepBatch *>(ui_->cbBatch->itemData(index).value<QObject *>());
        showBatch(batch);
        ui_->twSweep->setCurrentWidget(batch ? ui_->tabResults : ui_->tabCases);
    });
    connect(ui_->pbStopCase, &QPushButton::clicked, this, [this] {
        if (shown_)
            for (int index : selectedCases())
                shown_->stopCase(index);
    });
    connect(ui_->pbStopAll, &QPushButton::clicked, this, [this] {
        if (shown_)
            shown_->stopAll();
    });
    connect(ui_->pbRerun, &QPushButton::clicked, this, [this] {
        if (shown_ && runner_.makeRun)
            shown_->rerun(runner_);
        updateProgress();
    });
    connect(ui_->pbExport, &QPushButton::clicked, this, &SweepPanel::exportCsv);
    connect(ui_->tvResults, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        const int row = sorted_->mapToSource(index).row();
        if (shown_ && row >= 0 && row < int(shown_->cases().size()))
            if (Run *run = shown_->cases()[std::size_t(row)].run)
                emit showAsked(run);
    });
    connect(ui_->cbMonitor, &QComboBox::activated, this, &SweepPanel::updateChart);
    connect(ui_->cbParameter, &QComboBox::activated, this, &SweepPanel::updateChart);
    connect(ui_->tvResults->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SweepPanel::updateProgress);
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (!visible)
            return;
        load(chosen_); // the script may have been edited meanwhile
        // Opened to make a sweep: the keyboard starts at the first parameter's values.
        if (!shown_ && !script_.parameters().isEmpty())
            if (QLineEdit *first = listField(script_.parameters().first()))
                first->setFocus();
    });
    updateProgress();
}

SweepPanel::~SweepPanel() = default;

bool SweepPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui_->splResults && event->type() == QEvent::Resize) {
        const Qt::Orientation wanted = ui_->splResults->width() < 900 ? Qt::Vertical : Qt::Horizontal;
        // Either way, the table keeps its part (the larger, until the user drags it).
        if (ui_->splResults->orientation() != wanted)
            ui_->splResults->setOrientation(wanted);
        const int length = (wanted == Qt::Vertical ? ui_->splResults->height() : ui_->splResults->width())
                           - ui_->splResults->handleWidth();
        const int table = int(std::lround(length * split_));
        if (ui_->splResults->sizes() != QList<int>{table, length - table})
            ui_->splResults->setSizes({table, length - table});
    }
    return QDockWidget::eventFilter(watched, event);
}

QLineEdit *SweepPanel::listField(const QString &parameter) const
{
    return findChild<QLineEdit *>(QStringLiteral("list_") + parameter);
}

void SweepPanel::setScript(const QString &script)
{
    chosen_ = script;
    if (isVisible())
        load(script);
}

// Read when the panel is in view: a hidden panel costs a path chosen nothing.
void SweepPanel::load(const QString &script)
{
    const QString caseOf = CaseFolder::templateOf(script);
    const QString chosen = caseOf.isEmpty() ? QFileInfo(script).absoluteFilePath() : caseOf;
    if (script.isEmpty() || !QFileInfo(chosen).isFile()) {
        template_.clear();
        script_ = SweepTemplate();
        ui_->lblTemplate->setText(tr("Choose a script with {{parameters}} to sweep."));
        ui_->gbLists->setEnabled(false);
        listBatches();
        check();
        return;
    }
    QString problem;
    const QByteArray bytes = readPlain(chosen, &problem); // its own bytes, whatever their encoding
    const bool sameTemplate = chosen == template_;
    template_ = chosen;
    const QStringList before = script_.parameters();
    script_ = problem.isEmpty() ? SweepTemplate(bytes) : SweepTemplate();
    if (!watcher_->files().isEmpty())
        watcher_->removePaths(watcher_->files());
    watcher_->addPath(chosen); // again each time: an editor may put a new file in its place
    const QString name = QFileInfo(chosen).fileName();
    ui_->lblTemplate->setText(!problem.isEmpty() ? problem
                              : script_.parameters().isEmpty()
                                  ? tr("%1 has no {{parameters}}: mark each value to vary as {{name}} (Edit).").arg(name)
                                  : tr("%1: %2").arg(name, script_.parameters().join(QLatin1String(", "))));
    ui_->lblTemplate->setToolTip(QDir::toNativeSeparators(chosen));
    ui_->gbLists->setEnabled(!script_.parameters().isEmpty());

    if (!sameTemplate || before != script_.parameters()) {
        // One field per parameter; what was typed for a parameter still there stays.
        QHash<QString, QString> typed;
        while (ui_->flLists->rowCount() > 0) {
            if (auto *field = qobject_cast<QLineEdit *>(ui_->flLists->itemAt(0, QFormLayout::FieldRole)->widget()))
                typed.insert(field->objectName(), field->text());
            ui_->flLists->removeRow(0);
        }
        for (const QString &parameter : script_.parameters()) {
            auto *field = new QLineEdit(ui_->gbLists);
            field->setObjectName(QStringLiteral("list_") + parameter);
            field->setText(sameTemplate ? typed.value(field->objectName()) : QString());
            field->setPlaceholderText(tr("-4:2:12  or  SST, k-epsilon"));
            connect(field, &QLineEdit::returnPressed, this, &SweepPanel::fill);
            connect(field, &QLineEdit::textEdited, this, [this] { checking_.start(); }); // a word on earlier values goes
            ui_->flLists->addRow(parameter + QLatin1Char(':'), field);
        }
        // The keyboard goes from the sweep's box through the values to Fill.
        QWidget *previous = ui_->cbBatch;
        for (const QString &parameter : script_.parameters()) {
            if (QLineEdit *field = listField(parameter)) {
                setTabOrder(previous, field);
                previous = field;
            }
        }
        setTabOrder(previous, ui_->cbCombine);
        setTabOrder(ui_->cbCombine, ui_->pbFill);
        setTabOrder(ui_->pbFill, ui_->twValues);
        const SweepTable kept = sameTemplate ? table() : SweepTable();
        putTable(kept.parameters.isEmpty() ? SweepTable{script_.parameters(), {}} : kept);
    }
    listBatches();
    check();
}

void SweepPanel::fill()
{
    std::vector<QStringList> values;
    for (const QString &parameter : script_.parameters()) {
        QString problem;
        const QLineEdit *field = listField(parameter);
        values.push_back(Sweep::expandValues(field ? field->text() : QString(), &problem));
        if (!problem.isEmpty()) {
            ui_->lblCheck->setText(QStringLiteral("<span style='color:#c01c28'>%1</span>")
                                       .arg(tr("%1: %2").arg(parameter, problem).toHtmlEscaped()));
            return;
        }
    }
    QString problem;
    const SweepTable made = ui_->cbCombine->currentIndex() == 0
                                ? Sweep::everyCombination(script_.parameters(), values, &problem)
                                : Sweep::rowByRow(script_.parameters(), values, &problem);
    if (!problem.isEmpty()) {
        ui_->lblCheck->setText(QStringLiteral("<span style='color:#c01c28'>%1</span>").arg(problem.toHtmlEscaped()));
        return;
    }
    putTable(made);
}

void SweepPanel::paste()
{
    QString problem;
    SweepTable pasted = Sweep::readDelimited(QApplication::clipboard()->text(), &problem);
    if (!problem.isEmpty()) {
        ui_->lblCheck->setText(QStringLiteral("<span style='color:#c01c28'>%1</span>")
                                   .arg(tr("The clipboard holds no table: %1").arg(problem).toHtmlEscaped()));
        return;
    }
    // Cells without the names above them: the template's parameters in order.
    const bool named = std::any_of(pasted.parameters.begin(), pasted.parameters.end(),
                                   [this](const QString &name) { return script_.parameters().contains(name); });
    if (!named && pasted.parameters.size() <= script_.parameters().size()) {
        pasted.rows.insert(pasted.rows.begin(), pasted.parameters);
        pasted.parameters = script_.parameters().mid(0, pasted.parameters.size());
    }
    putTable(pasted);
}

void SweepPanel::readCsv()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Read the cases from CSV"),
                                                      QFileInfo(template_).absolutePath(),
                                                      tr("Tables (*.csv *.tsv *.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QString problem;
    const QString text = QString::fromUtf8(readPlain(path, &problem));
    const SweepTable read = problem.isEmpty() ? Sweep::readDelimited(text, &problem) : SweepTable();
    if (!problem.isEmpty()) {
        ui_->lblCheck->setText(QStringLiteral("<span style='color:#c01c28'>%1</span>").arg(problem.toHtmlEscaped()));
        return;
    }
    putTable(read);
}

// The table shows the template's parameters first, then any other column
// given (refused by the check, so that nothing given is silently dropped).
void SweepPanel::putTable(const SweepTable &given)
{
    QStringList columns = script_.parameters();
    for (const QString &name : given.parameters) {
        if (!columns.contains(name))
            columns << name;
    }
    QSignalBlocker quiet(ui_->twValues);
    ui_->twValues->clear();
    ui_->twValues->setColumnCount(int(columns.size()));
    ui_->twValues->setHorizontalHeaderLabels(columns);
    ui_->twValues->setRowCount(int(given.rows.size()));
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const qsizetype from = given.parameters.indexOf(columns[c]);
        if (from < 0)
            continue;
        for (std::size_t r = 0; r < given.rows.size(); ++r)
            ui_->twValues->setItem(int(r), int(c), new QTableWidgetItem(given.rows[r].value(from)));
    }
    check();
}

SweepTable SweepPanel::table() const
{
    SweepTable read;
    for (int c = 0; c < ui_->twValues->columnCount(); ++c)
        read.parameters << ui_->twValues->horizontalHeaderItem(c)->text();
    for (int r = 0; r < ui_->twValues->rowCount(); ++r) {
        QStringList row;
        bool any = false;
        for (int c = 0; c < ui_->twValues->columnCount(); ++c) {
            const QTableWidgetItem *item = ui_->twValues->item(r, c);
            row << (item ? item->text() : QString());
            any = any || !row.back().isEmpty();
        }
        if (any)
            read.rows.push_back(row);
    }
    return read;
}

void SweepPanel::check()
{
    checking_.stop();
    if (making_)
        return;
    if (template_.isEmpty()) {
        plan_ = SweepPlan();
        ui_->lblCheck->clear();
        ui_->pbMake->setEnabled(false);
        return;
    }
    plan_ = planSweep(script_, table());
    ui_->pbMake->setEnabled(plan_.isRunnable());
    if (!plan_.problems.isEmpty()) {
        QStringList lines;
        for (const QString &problem : plan_.problems.mid(0, 4))
            lines << problem.toHtmlEscaped();
        if (plan_.problems.size() > 4)
            lines << tr("... and %1 more.").arg(plan_.problems.size() - 4);
        ui_->lblCheck->setText(QStringLiteral("<span style='color:#c01c28'>%1</span>").arg(lines.join(QLatin1String("<br>"))));
        return;
    }
    QStringList names;
    for (std::size_t i = 0; i < plan_.cases.size() && i < 6; ++i)
        names << plan_.cases[i].name;
    QString listed = names.join(QLatin1String(", "));
    if (plan_.cases.size() > 6)
        listed += tr(" and %1 more").arg(plan_.cases.size() - 6);
    ui_->lblCheck->setText(tr("%1: %2. Their folders go in %3.")
                               .arg(counted(qsizetype(plan_.cases.size()), "%1 case", "%1 cases"), listed,
                                    QDir::toNativeSeparators(CaseFolder::sweepFolderOf(template_)))
                               .toHtmlEscaped());
}

void SweepPanel::make()
{
    if (making_) {
        making_->cancel();
        return;
    }
    check();
    if (!plan_.isRunnable())
        return;
    auto *folders = new CaseFolders(template_, plan_, this);
    making_ = folders;
    ui_->pbMake->setText(tr("Stop &making"));
    ui_->lblCheck->setText(tr("Looking at what the script's folder holds ..."));
    connect(folders, &CaseFolders::measured, this, &SweepPanel::measured);
    folders->measure();
}

// What making the folders takes, asked about where it is much or writes over folders.
void SweepPanel::measured()
{
    CaseFolders *folders = making_;
    if (!folders)
        return;
    auto abandon = [this, folders] {
        making_ = nullptr;
        folders->deleteLater();
        ui_->pbMake->setText(tr("&Make cases and run"));
        check();
    };
    if (folders->isCancelled())
        return abandon();
    const QStringList existing = folders->existing();
    for (SweepBatch *batch : batches_) {
        if (!batch->isGoing() || batch->templateScript() != template_)
            continue;
        for (const SweepBatch::Case &one : batch->cases()) {
            if (one.state == SweepBatch::State::Going && existing.contains(one.values.name)) {
                abandon();
                QMessageBox::information(this, tr("Sweep"),
                                         tr("The case %1 is running in a sweep still going; stop it first.").arg(one.values.name));
                return;
            }
        }
    }
    if (!existing.isEmpty()) {
        if (!askBeforeDoing(
                this, tr("Sweep"),
                tr("%1 of these exist already (%2). Write their script and record again? "
                   "The other files in them are kept.")
                    .arg(counted(existing.size(), "%1 case folder", "%1 case folders"),
                         existing.mid(0, 5).join(QLatin1String(", "))
                             + (existing.size() > 5 ? QStringLiteral(", ...") : QString())),
                tr("&Write again")))
            return abandon();
    }
    const CaseFolders::Size size = folders->templateSize();
    const qint64 total = size.copied * qint64(plan_.cases.size());
    const qint64 files = qint64(size.files) * qint64(plan_.cases.size());
    QString how = tr("each a copy of %1, %2").arg(counted(size.files, "%1 file", "%1 files"), bytes(size.copied + size.linked));
    if (size.linked > 0)
        how += tr(" (%1 of it stored once, as links)").arg(bytes(size.linked));
    if ((total > qint64(1) << 30 || files > 100000)
        && !askBeforeDoing(this, tr("Sweep"),
                           tr("Making %1 case folders copies %2 in %3 files in all (%4). Go on?")
                               .arg(plan_.cases.size())
                               .arg(bytes(total))
                               .arg(files)
                               .arg(how),
                           tr("&Make them")))
        return abandon();
    connect(folders, &CaseFolders::progress, this, [this, how](int made, int cases, qint64 written) {
        ui_->lblCheck->setText(tr("Making case folders, %1: %2 of %3, %4 written.").arg(how).arg(made).arg(cases).arg(bytes(written)));
    });
    connect(folders, &CaseFolders::finished, this, &SweepPanel::made);
    ui_->lblCheck->setText(tr("Making case folders, %1.").arg(how));
    folders->start(!existing.isEmpty());
}

void SweepPanel::made()
{
    CaseFolders *folders = making_;
    making_ = nullptr;
    ui_->pbMake->setText(tr("&Make cases and run"));
    if (!folders)
        return;
    const CaseFolders::Outcome outcome = folders->outcome();
    folders->deleteLater();
    if (!outcome.problem.isEmpty() || outcome.cancelled) {
        ui_->lblCheck->setText(
            QStringLiteral("<span style='color:#c01c28'>%1</span>")
                .arg(tr("Stopped: %1 %2 made and kept: %3. Nothing was run.")
                         .arg(outcome.problem.isEmpty() ? tr("as asked.") : outcome.problem,
                              counted(outcome.made.size(), "%1 case folder", "%1 case folders"),
                              outcome.made.isEmpty() ? tr("none") : outcome.made.mid(0, 8).join(QLatin1String(", ")))
                         .toHtmlEscaped()));
        ui_->pbMake->setEnabled(plan_.isRunnable());
        return;
    }
    auto *batch = new SweepBatch(template_, plan_, runs_, this);
    adopt(batch);
    listBatches();
    showBatch(batch);
    ui_->twSweep->setCurrentWidget(ui_->tabResults);
    check();
    if (runner_.makeRun)
        batch->start(runner_, ui_->sbAtOnce->value());
}

void SweepPanel::adopt(SweepBatch *batch)
{
    batches_.push_back(batch);
    // The count goes with the rows; the chart, redrawn less often, is never
    // put off for good by cases that keep changing.
    connect(batch, &SweepBatch::caseChanged, this, [this, batch] {
        if (batch != shown_)
            return;
        updateProgress();
        if (!chartDue_.isActive())
            chartDue_.start();
    });
    connect(batch, &SweepBatch::ended, this, [this, batch] {
        emit batchEnded(QFileInfo(batch->templateScript()).fileName(), batch->progressText());
        if (batch == shown_)
            updateProgress();
    });
}

void SweepPanel::listBatches()
{
    QStringList files = template_.isEmpty() ? QStringList() : SweepBatch::batchFiles(template_);
    for (const QString &file : files) {
        const bool known = std::any_of(batches_.begin(), batches_.end(), [&file](SweepBatch *b) { return b->file() == file; });
        if (known)
            continue;
        auto *batch = new SweepBatch(file, runs_, this);
        if (!batch->loaded()) {
            delete batch;
            continue;
        }
        adopt(batch);
        if (runner_.makeRun)
            batch->resume(runner_);
    }
    QSignalBlocker quiet(ui_->cbBatch);
    ui_->cbBatch->clear();
    ui_->cbBatch->addItem(tr("New sweep"));
    for (const QString &file : files) {
        for (SweepBatch *batch : batches_) {
            if (batch->file() != file)
                continue;
            ui_->cbBatch->addItem(tr("%1, %2")
                                      .arg(batch->created().isValid()
                                               ? QLocale().toString(batch->created(), QLocale::ShortFormat)
                                               : QFileInfo(batch->file()).completeBaseName(),
                                           counted(qsizetype(batch->cases().size()), "%1 case", "%1 cases")),
                                  QVariant::fromValue<QObject *>(batch));
            if (batch == shown_)
                ui_->cbBatch->setCurrentIndex(ui_->cbBatch->count() - 1);
        }
    }
    if (shown_ && shown_->templateScript() != template_)
        showBatch(nullptr);
}

void SweepPanel::showBatch(SweepBatch *batch)
{
    shown_ = batch;
    results_->setBatch(batch);
    const int at = ui_->cbBatch->findData(QVariant::fromValue<QObject *>(batch));
    ui_->cbBatch->setCurrentIndex(std::max(0, at));
    updateChoices();
    updateChart();
    updateProgress();
}

QList<int> SweepPanel::selectedCases() const
{
    QList<int> rows;
    for (const QModelIndex &index : ui_->tvResults->selectionModel()->selectedRows())
        rows << sorted_->mapToSource(index).row();
    return rows;
}

void SweepPanel::updateProgress()
{
    const SweepBatch::Counts counts = shown_ ? shown_->counts() : SweepBatch::Counts();
    ui_->lblProgress->setText(shown_ ? shown_->progressText() : tr("No sweep chosen: make one on the Cases tab."));
    const bool here = shown_ && !shown_->isRunElsewhere();
    if (shown_ && shown_->isRunElsewhere())
        ui_->lblProgress->setText(tr("Another window runs this sweep; shown as its file says. %1").arg(shown_->progressText()));
    bool stoppable = false;
    for (int index : selectedCases()) {
        const SweepBatch::State state = shown_ ? shown_->cases()[std::size_t(index)].state : SweepBatch::State::Converged;
        stoppable = stoppable || state == SweepBatch::State::Going || state == SweepBatch::State::Waiting;
    }
    ui_->pbStopAll->setEnabled(here && (counts.going || counts.waiting));
    ui_->pbStopCase->setEnabled(here && stoppable);
    const bool again = counts.failed || counts.notConverged || counts.stopped;
    const bool waiting = counts.waiting && !counts.going;
    ui_->pbRerun->setEnabled(here && (again || waiting));
    ui_->pbRerun->setText(waiting && again ? tr("R&erun failed and not converged, run the waiting")
                          : waiting        ? tr("R&un the waiting cases")
                                           : tr("R&erun failed and not converged"));
    ui_->pbExport->setEnabled(shown_ != nullptr);
}

void SweepPanel::updateChoices()
{
    const QStringList monitors = shown_ ? shown_->monitors() : QStringList();
    const QStringList parameters = shown_ ? shown_->parameters() : QStringList();
    auto refill = [](QComboBox *box, const QStringList &items) {
        QStringList now;
        for (int i = 0; i < box->count(); ++i)
            now << box->itemText(i);
        if (now == items)
            return;
        const QString current = box->currentText();
        QSignalBlocker quiet(box);
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(std::max(0, int(items.indexOf(current))));
    };
    refill(ui_->cbMonitor, monitors);
    refill(ui_->cbParameter, parameters);
}

void SweepPanel::updateChart()
{
    if (!shown_) {
        ui_->chart->setData(QString(), QString(), {});
        return;
    }
    const QString monitor = ui_->cbMonitor->currentText();
    const int parameter = ui_->cbParameter->currentIndex();
    const std::vector<SweepBatch::Case> &cases = shown_->cases();
    bool numeric = true;
    QStringList categories;
    for (const SweepBatch::Case &one : cases) {
        const QString value = one.values.values.value(parameter);
        bool ok = false;
        value.toDouble(&ok);
        numeric = numeric && ok;
        if (!categories.contains(value))
            categories << value;
    }
    std::vector<SweepChart::Series> series;
    QStringList seriesNames;
    for (const SweepBatch::Case &one : cases) {
        const auto it = std::find_if(one.result.monitors.begin(), one.result.monitors.end(),
                                     [&monitor](const CaseResult::Monitor &m) { return m.name == monitor; });
        if (it == one.result.monitors.end() || !std::isfinite(it->mean))
            continue;
        QStringList others;
        for (qsizetype p = 0; p < shown_->parameters().size(); ++p) {
            if (p != parameter)
                others << shown_->parameters()[p] + QLatin1Char('=') + one.values.values.value(p);
        }
        const QString name = others.join(QLatin1String(", "));
        qsizetype s = seriesNames.indexOf(name);
        if (s < 0) {
            s = seriesNames.size();
            seriesNames << name;
            series.push_back({name, {}});
        }
        const QString value = one.values.values.value(parameter);
        SweepChart::Point point;
        point.x = numeric ? value.toDouble() : double(categories.indexOf(value));
        point.y = it->mean;
        point.spread = std::isfinite(it->spread) ? it->spread : 0;
        point.converged = one.state == SweepBatch::State::Converged;
        series[std::size_t(s)].points.push_back(point);
    }
    ui_->chart->setData(shown_->parameters().value(parameter), monitor, series, numeric ? QStringList() : categories);
}

void SweepPanel::exportCsv()
{
    if (!shown_)
        return;
    const QString suggested = CaseFolder::sweepFolderOf(shown_->templateScript()) + QLatin1Char('/')
                              + QFileInfo(shown_->file()).completeBaseName() + QLatin1String("-results.csv");
    const QString path = QFileDialog::getSaveFileName(this, tr("Export the results"), suggested, tr("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QSaveFile out(path);
    const QByteArray text = shown_->resultsCsv().toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        QMessageBox::warning(this, tr("Sweep"), tr("%1 could not be written: %2").arg(QDir::toNativeSeparators(path), out.errorString()));
}
