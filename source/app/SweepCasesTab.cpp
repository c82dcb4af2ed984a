/*
 * Turns values given for a script's parameters into a table of cases, and the table into case
 * folders ready to run. Lists, the clipboard and a CSV file all reach the table through
 * putTable(); check() then plans the sweep from what the table holds, and the make button follows
 * that plan. Making goes in steps driven by signals of a CaseFolders object: measuring, the
 * questions in measured(), the copying, then madeFolders(), which emits made. While making_ is
 * set, check() does nothing, so plan_ stays the plan being made whatever is typed meanwhile.
 */
#include "SweepCasesTab.h"

#include "Questions.h"
#include "SweepTexts.h"
#include "ui_SweepCasesTab.h"

#include "CaseFolders.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>

#include <algorithm>

using SweepTexts::counted;

namespace {
QString bytes(qint64 size)
{
    return QLocale().formattedDataSize(size);
}
} // namespace

SweepCasesTab::SweepCasesTab(QWidget *parent) : QWidget(parent), ui_(std::make_unique<Ui::SweepCasesTab>())
{
    ui_->setupUi(this);
    ui_->twValues->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Rows as tall as their text: more cases in view where the dock is small.
    ui_->twValues->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    ui_->twValues->verticalHeader()->setResizeContentsPrecision(50);

    // Each start() begins the 150 ms anew, so a burst of edits ends in one check.
    checking_.setSingleShot(true);
    checking_.setInterval(150);
    connect(&checking_, &QTimer::timeout, this, &SweepCasesTab::check);
    connect(ui_->pbFill, &QPushButton::clicked, this, &SweepCasesTab::fill);
    connect(ui_->pbPaste, &QPushButton::clicked, this, &SweepCasesTab::paste);
    connect(ui_->pbReadCsv, &QPushButton::clicked, this, &SweepCasesTab::readCsv);
    connect(ui_->pbAddRow, &QPushButton::clicked, this, [this] {
        ui_->twValues->insertRow(ui_->twValues->rowCount());
        ui_->twValues->setCurrentCell(ui_->twValues->rowCount() - 1, 0);
        ui_->twValues->setFocus();
    });
    connect(ui_->pbRemoveRows, &QPushButton::clicked, this, [this] {
        QList<int> rows;
        for (const QModelIndex &index : ui_->twValues->selectionModel()->selectedIndexes())
            rows << index.row();
        // There is one index per selected cell, so a row may come several times: cells in rows 2,
        // 5 and 5 become 5, 2. Going from the bottom up, removing row 5 leaves row 2 where it was.
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (int row : rows)
            ui_->twValues->removeRow(row);
        checking_.start();
    });
    connect(ui_->twValues, &QTableWidget::itemChanged, this, [this] { checking_.start(); });
    connect(ui_->pbMake, &QPushButton::clicked, this, &SweepCasesTab::make);
}

SweepCasesTab::~SweepCasesTab() = default;

QLineEdit *SweepCasesTab::listField(const QString &parameter) const
{
    return findChild<QLineEdit *>(QStringLiteral("list_") + parameter);
}

void SweepCasesTab::focusValues()
{
    if (!script_.parameters().isEmpty())
        if (QLineEdit *first = listField(script_.parameters().first()))
            first->setFocus();
}

// An empty path clears the plan and turns the lists off; the same template with the same
// parameters is only checked again; otherwise the fields and the table are built anew.
void SweepCasesTab::setTemplate(const QString &templateScript, const SweepTemplate &script)
{
    if (templateScript.isEmpty()) {
        template_.clear();
        script_ = SweepTemplate();
        ui_->gbLists->setEnabled(false);
        check();
        return;
    }
    const bool sameTemplate = templateScript == template_;
    template_ = templateScript;
    const QStringList before = script_.parameters();
    script_ = script;
    ui_->gbLists->setEnabled(!script_.parameters().isEmpty());
    if (sameTemplate && before == script_.parameters())
        return check();

    // One field per parameter; what was typed for a parameter still there stays.
    QHash<QString, QString> typed;
    // removeRow() deletes the field with its row, so the text is read first. The old fields are
    // also gone before listField() looks for new ones of the same name.
    while (ui_->flLists->rowCount() > 0) {
        if (auto *field = qobject_cast<QLineEdit *>(ui_->flLists->itemAt(0, QFormLayout::FieldRole)->widget()))
            typed.insert(field->objectName(), field->text());
        ui_->flLists->removeRow(0);
    }
    for (const QString &parameter : script_.parameters()) {
        auto *field = new QLineEdit(ui_->gbLists);
        field->setObjectName(QStringLiteral("list_") + parameter);
        // Another template starts with empty fields, even where a parameter has the same name.
        field->setText(sameTemplate ? typed.value(field->objectName()) : QString());
        field->setPlaceholderText(tr("-4:2:12  or  SST, k-epsilon"));
        connect(field, &QLineEdit::returnPressed, this, &SweepCasesTab::fill);
        connect(field, &QLineEdit::textEdited, this, [this] { checking_.start(); }); // a word on earlier values goes
        ui_->flLists->addRow(parameter + QLatin1Char(':'), field);
    }
    // The keyboard goes from the sweep's box through the values to Fill.
    QWidget *previous = tabAfter_;
    for (const QString &parameter : script_.parameters()) {
        if (QLineEdit *field = listField(parameter)) {
            if (previous)
                setTabOrder(previous, field);
            previous = field;
        }
    }
    if (previous)
        setTabOrder(previous, ui_->cbCombine);
    setTabOrder(ui_->cbCombine, ui_->pbFill);
    setTabOrder(ui_->pbFill, ui_->twValues);
    // Read while the table still has its old columns. If A, B became A, C, putTable() shows A, C,
    // B: C empty, and B kept as an extra column.
    const SweepTable kept = sameTemplate ? table() : SweepTable();
    putTable(kept.parameters.isEmpty() ? SweepTable{script_.parameters(), {}} : kept);
}

void SweepCasesTab::showProblem(const QString &problem)
{
    ui_->lblCheck->setText(QStringLiteral("<span style='color:#c01c28'>%1</span>").arg(problem.toHtmlEscaped()));
}

// Values and names are matched by position, so the lists are expanded in the order of the
// parameters. The first problem ends it with the table untouched; otherwise the new cases replace
// all the table held.
void SweepCasesTab::fill()
{
    std::vector<QStringList> values;
    for (const QString &parameter : script_.parameters()) {
        QString problem;
        const QLineEdit *field = listField(parameter);
        values.push_back(Sweep::expandValues(field ? field->text() : QString(), &problem));
        if (!problem.isEmpty())
            return showProblem(tr("%1: %2").arg(parameter, problem));
    }
    QString problem;
    const SweepTable made = ui_->cbCombine->currentIndex() == 0
                                ? Sweep::everyCombination(script_.parameters(), values, &problem)
                                : Sweep::rowByRow(script_.parameters(), values, &problem);
    if (!problem.isEmpty())
        return showProblem(problem);
    putTable(made);
}

void SweepCasesTab::paste()
{
    QString problem;
    SweepTable pasted = Sweep::readDelimited(QApplication::clipboard()->text(), &problem);
    if (!problem.isEmpty())
        return showProblem(tr("The clipboard holds no table: %1").arg(problem));
    // Cells without the names above them: the template's parameters in order.
    const bool named = std::any_of(pasted.parameters.begin(), pasted.parameters.end(),
                                   [this](const QString &name) { return script_.parameters().contains(name); });
    // readDelimited() took the first line for names. With parameters A, B, C and the lines "1 2"
    // and "3 4", neither 1 nor 2 is a parameter and two columns fit in three, so "1 2" goes back
    // as the first row, under A and B. One known name is enough for the line to stay a heading.
    if (!named && pasted.parameters.size() <= script_.parameters().size()) {
        pasted.rows.insert(pasted.rows.begin(), pasted.parameters);
        pasted.parameters = script_.parameters().mid(0, pasted.parameters.size());
    }
    putTable(pasted);
}

void SweepCasesTab::readCsv()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Read the cases from CSV"),
                                                      QFileInfo(template_).absolutePath(),
                                                      tr("Tables (*.csv *.tsv *.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QString problem;
    const QString text = QString::fromUtf8(SweepTexts::readPlain(path, &problem));
    // Either step may set problem, so the one test below covers both. Unlike in paste(), the first
    // line is taken as names whatever it holds.
    const SweepTable read = problem.isEmpty() ? Sweep::readDelimited(text, &problem) : SweepTable();
    if (!problem.isEmpty())
        return showProblem(problem);
    putTable(read);
}

// The table shows the template's parameters first, then any other column
// given (refused by the check, so that nothing given is silently dropped).
void SweepCasesTab::putTable(const SweepTable &given)
{
    QStringList columns = script_.parameters();
    for (const QString &name : given.parameters) {
        if (!columns.contains(name))
            columns << name;
    }
    // Without this, each cell set would start the check's timer; check() is called once at the end
    // instead.
    QSignalBlocker quiet(ui_->twValues);
    ui_->twValues->clear();
    ui_->twValues->setColumnCount(int(columns.size()));
    ui_->twValues->setHorizontalHeaderLabels(columns);
    ui_->twValues->setRowCount(int(given.rows.size()));
    for (qsizetype c = 0; c < columns.size(); ++c) {
        // Columns are matched by name, so the order given does not matter. A parameter not given
        // keeps empty cells, and a row too short gives empty text.
        const qsizetype from = given.parameters.indexOf(columns[c]);
        if (from < 0)
            continue;
        for (std::size_t r = 0; r < given.rows.size(); ++r)
            ui_->twValues->setItem(int(r), int(c), new QTableWidgetItem(given.rows[r].value(from)));
    }
    check();
}

// Rows with nothing in them are left out, so a row just added is no case yet. A cell without an
// item reads as empty text. Each column needs a header item, which putTable() sets.
SweepTable SweepCasesTab::table() const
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

void SweepCasesTab::check()
{
    checking_.stop();
    // Besides keeping plan_, this leaves the progress text and the button, which now stops the
    // making, as they are.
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
        // With 6 problems, four are listed and a last line says 2 more.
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

void SweepCasesTab::make()
{
    // The same button stops what it started. making_ stays set until measured() or madeFolders()
    // clears it.
    if (making_) {
        making_->cancel();
        return;
    }
    // An edit of the last 150 ms may not be planned yet.
    check();
    if (!plan_.isRunnable())
        return;
    auto *folders = new CaseFolders(template_, plan_, this);
    making_ = folders;
    // The template may change while folders are made; the later steps go by this one.
    makingFor_ = template_;
    ui_->pbMake->setText(tr("Stop &making"));
    ui_->lblCheck->setText(tr("Looking at what the script's folder holds ..."));
    connect(folders, &CaseFolders::measured, this, &SweepCasesTab::measured);
    folders->measure();
}

// What making the folders takes, asked about where it is much or writes over folders.
void SweepCasesTab::measured()
{
    CaseFolders *folders = making_;
    if (!folders)
        return;
    // making_ is cleared before check(), which would otherwise return at once. The object is
    // deleted later, not here, since this runs in a slot called by its own signal.
    auto abandon = [this, folders] {
        making_ = nullptr;
        folders->deleteLater();
        ui_->pbMake->setText(tr("&Make cases and run"));
        check();
    };
    if (folders->isCancelled())
        return abandon();
    const QStringList existing = folders->existing();
    // goingCase_ may be unset, and then no case counts as running; an empty name means the same.
    if (const QString going = goingCase_ ? goingCase_(makingFor_, existing) : QString(); !going.isEmpty()) {
        abandon();
        QMessageBox::information(this, tr("Sweep"), tr("The case %1 is running in a sweep still going; stop it first.").arg(going));
        return;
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
    // Linked bytes are stored once, so only copied ones are multiplied, in 64 bits. 300 MiB for
    // each of 4 cases make 1200 MiB, over the 1 GiB limit below; 2001 files for each of 50 cases
    // make 100050, over the limit of 100000.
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
    // The lambda keeps its own copy of how, as measured() may have returned by the time progress
    // comes.
    connect(folders, &CaseFolders::progress, this, [this, how](int made, int cases, qint64 written) {
        ui_->lblCheck->setText(tr("Making case folders, %1: %2 of %3, %4 written.").arg(how).arg(made).arg(cases).arg(bytes(written)));
    });
    connect(folders, &CaseFolders::finished, this, &SweepCasesTab::madeFolders);
    ui_->lblCheck->setText(tr("Making case folders, %1.").arg(how));
    // True only where the user has just agreed to write again into folders that exist.
    folders->start(!existing.isEmpty());
}

void SweepCasesTab::madeFolders()
{
    CaseFolders *folders = making_;
    making_ = nullptr;
    ui_->pbMake->setText(tr("&Make cases and run"));
    if (!folders)
        return;
    const CaseFolders::Outcome outcome = folders->outcome();
    folders->deleteLater();
    // A failure and a stop end alike: the folders made so far are kept, up to eight are named, and
    // made is not emitted.
    if (!outcome.problem.isEmpty() || outcome.cancelled) {
        showProblem(tr("Stopped: %1 %2 made and kept: %3. Nothing was run.")
                        .arg(outcome.problem.isEmpty() ? tr("as asked.") : outcome.problem,
                             counted(outcome.made.size(), "%1 case folder", "%1 case folders"),
                             outcome.made.isEmpty() ? tr("none") : outcome.made.mid(0, 8).join(QLatin1String(", "))));
        ui_->pbMake->setEnabled(plan_.isRunnable());
        return;
    }
    // Copied before check(), which plans anew from the table and template as they are now and may
    // give other cases.
    const SweepPlan ready = plan_; // the cases whose folders are made, whatever the table says now
    check();
    // makingFor_, not template_: the path has to belong to the plan sent with it.
    emit made(makingFor_, ready, ui_->sbAtOnce->value());
}
