/*
 * Ties the chosen script to its sweeps. load() hands the template to the Cases tab, listBatches()
 * then looks up that template's batch files, and showBatch() puts one batch on the Results tab and
 * in the box. A batch is made from a plan or read from a file, and both ways go through adopt(),
 * which keeps it in batches_ for as long as the panel lives. setRunner() has to come before the
 * first load: a batch read without makeRun is kept, and not resumed by a later listing.
 */
#include "SweepPanel.h"

#include "SweepCasesTab.h"
#include "SweepResultsTab.h"
#include "SweepTexts.h"
#include "ui_SweepPanel.h"

#include "CaseFolders.h"
#include "Run.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMainWindow>

#include <algorithm>

SweepPanel::SweepPanel(RunList *runs, QMainWindow *window)
    : QDockWidget(tr("Sweep"), window), runs_(runs), ui_(std::make_unique<Ui::SweepPanel>()),
      watcher_(new QFileSystemWatcher(this))
{
    // A save seen while the panel is hidden needs no reading here, as becoming visible loads
    // chosen_ again.
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
        if (isVisible())
            load(chosen_);
    });
    setObjectName(QStringLiteral("sweepPanel"));
    auto *contents = new QWidget(this);
    ui_->setupUi(contents);
    setWidget(contents);
    ui_->tabCases->setTabAfter(ui_->cbBatch);
    ui_->tabCases->setGoingCase([this](const QString &templateScript, const QStringList &names) {
        return goingCase(templateScript, names);
    });
    connect(ui_->tabCases, &SweepCasesTab::made, this, &SweepPanel::made);
    connect(ui_->tabResults, &SweepResultsTab::showAsked, this, &SweepPanel::showAsked);
    connect(ui_->tabResults, &SweepResultsTab::rerunAsked, this, [this](SweepBatch *batch) {
        if (runner_.makeRun)
            batch->rerun(runner_);
    });
    // activated comes from the user's choice alone, so the setCurrentIndex() calls in showBatch()
    // and listBatches() do not come back here. "New sweep" carries no data: the cast then gives
    // null, which empties the Results tab and leads to the Cases tab.
    connect(ui_->cbBatch, &QComboBox::activated, this, [this](int index) {
        auto *batch = qobject_cast<SweepBatch *>(ui_->cbBatch->itemData(index).value<QObject *>());
        showBatch(batch);
        ui_->twSweep->setCurrentWidget(batch ? static_cast<QWidget *>(ui_->tabResults) : ui_->tabCases);
    });
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (!visible)
            return;
        load(chosen_); // the script may have been edited meanwhile
        // Opened to make a sweep: the keyboard starts at the first parameter's values.
        if (!batch())
            ui_->tabCases->focusValues();
    });
}

// Defined here, where ui_SweepPanel.h makes the type complete, as unique_ptr needs to delete it.
SweepPanel::~SweepPanel() = default;

SweepBatch *SweepPanel::batch() const
{
    return ui_->tabResults->batch();
}

const SweepPlan &SweepPanel::plan() const
{
    return ui_->tabCases->plan();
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
    // A case's own script stands for the template it came from, so choosing either shows the same
    // sweeps.
    const QString caseOf = CaseFolder::templateOf(script);
    const QString chosen = caseOf.isEmpty() ? QFileInfo(script).absoluteFilePath() : caseOf;
    if (script.isEmpty() || !QFileInfo(chosen).isFile()) {
        ui_->lblTemplate->setText(tr("Choose a script with {{parameters}} to sweep."));
        ui_->tabCases->setTemplate(QString(), SweepTemplate());
        listBatches();
        return;
    }
    QString problem;
    const QByteArray bytes = SweepTexts::readPlain(chosen, &problem); // its own bytes, whatever their encoding
    // A file that cannot be read gives an empty template under its real path: the label says why,
    // and the sweeps made from it earlier are still listed.
    const SweepTemplate read = problem.isEmpty() ? SweepTemplate(bytes) : SweepTemplate();
    // One template is watched at a time. Qt warns about removing an empty list, hence the test.
    if (!watcher_->files().isEmpty())
        watcher_->removePaths(watcher_->files());
    watcher_->addPath(chosen); // again each time: an editor may put a new file in its place
    const QString name = QFileInfo(chosen).fileName();
    ui_->lblTemplate->setText(!problem.isEmpty() ? problem
                              : read.parameters().isEmpty()
                                  ? tr("%1 has no {{parameters}}: mark each value to vary as {{name}} (Edit).").arg(name)
                                  : tr("%1: %2").arg(name, read.parameters().join(QLatin1String(", "))));
    ui_->lblTemplate->setToolTip(QDir::toNativeSeparators(chosen));
    ui_->tabCases->setTemplate(chosen, read);
    listBatches();
}

QString SweepPanel::goingCase(const QString &templateScript, const QStringList &names) const
{
    // Only a case in state Going holds its name; one still waiting in the same sweep does not. The
    // first match is returned, in the order the batches were adopted.
    for (const SweepBatch *batch : batches_) {
        if (!batch->isGoing() || batch->templateScript() != templateScript)
            continue;
        for (const SweepBatch::Case &one : batch->cases()) {
            if (one.state == SweepBatch::State::Going && names.contains(one.values.name))
                return one.values.name;
        }
    }
    return QString();
}

void SweepPanel::made(const QString &templateScript, const SweepPlan &plan, int atOnce)
{
    auto *batch = new SweepBatch(templateScript, plan, runs_, this);
    // Adopted before listing, so that listBatches() knows the batch by its file and does not read
    // that file as a second batch. Started last, when the Results tab is already connected to its
    // changes.
    adopt(batch);
    listBatches();
    showBatch(batch);
    ui_->twSweep->setCurrentWidget(ui_->tabResults);
    if (runner_.makeRun)
        batch->start(runner_, atOnce);
}

void SweepPanel::adopt(SweepBatch *batch)
{
    batches_.push_back(batch);
    connect(batch, &SweepBatch::ended, this, [this, batch] {
        emit batchEnded(QFileInfo(batch->templateScript()).fileName(), batch->progressText());
    });
}

void SweepPanel::listBatches()
{
    const QString templateScript = ui_->tabCases->templateScript();
    QStringList files = templateScript.isEmpty() ? QStringList() : SweepBatch::batchFiles(templateScript);
    for (const QString &file : files) {
        // A batch is known by its file. Reading a known one again would give two objects for one
        // sweep, both resumed.
        const bool known = std::any_of(batches_.begin(), batches_.end(), [&file](SweepBatch *b) { return b->file() == file; });
        if (known)
            continue;
        auto *batch = new SweepBatch(file, runs_, this);
        // Not adopted, so a file that fails to load is tried again at the next listing.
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
    // The entries follow the order of the files, not of batches_. Batches of other templates stay
    // in batches_ and may go on running, but are not in the box.
    for (const QString &file : files) {
        for (SweepBatch *batch : batches_) {
            if (batch->file() != file)
                continue;
            ui_->cbBatch->addItem(tr("%1, %2")
                                      .arg(batch->created().isValid()
                                               ? QLocale().toString(batch->created(), QLocale::ShortFormat)
                                               : QFileInfo(batch->file()).completeBaseName(),
                                           SweepTexts::counted(qsizetype(batch->cases().size()), "%1 case", "%1 cases")),
                                  QVariant::fromValue<QObject *>(batch));
            if (batch == this->batch())
                ui_->cbBatch->setCurrentIndex(ui_->cbBatch->count() - 1);
        }
    }
    // The Results tab must not go on showing a sweep that the box no longer offers.
    if (batch() && batch()->templateScript() != templateScript)
        showBatch(nullptr);
}

void SweepPanel::showBatch(SweepBatch *batch)
{
    ui_->tabResults->showBatch(batch);
    // A batch that is not found gives -1, which max() turns into 0, the entry "New sweep".
    const int at = ui_->cbBatch->findData(QVariant::fromValue<QObject *>(batch));
    ui_->cbBatch->setCurrentIndex(std::max(0, at));
}
