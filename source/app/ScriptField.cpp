/*
 * Keeps a script path field working together with its Run and Edit buttons, a menu of recent
 * scripts and a warning for a path that leads nowhere. Paths from the file dialog, the recent menu
 * and bring() go through picked(), while showAtStart() marks its script so that Enter does not run
 * it. Nothing here connects the field's text to pathChanged(): the caller has to report whether
 * the path exists, and Run and the warning follow from that. Edit depends on the file and on
 * editor_, which holds the one editor open at a time.
 */
#include "ScriptField.h"

#include "ManagerSettings.h"
#include "RunList.h"
#include "ScriptDrop.h"
#include "platform/editorlaunch.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QTimer>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

namespace {
// A small downward arrow in the text's colour: the same under every style
// and icon theme, and sharp at any scale.
QIcon dropDownArrow(const QPalette &colours)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.color(QPalette::Active, QPalette::Text));
        // The arrow is laid out on a 16 by 16 grid and scaled: at size 32 unit is 2, so its
        // corners fall at (8,12), (24,12) and (16,22).
        const double unit = size / 16.0;
        painter.drawPolygon(QPolygonF({QPointF(4 * unit, 6 * unit), QPointF(12 * unit, 6 * unit), QPointF(8 * unit, 11 * unit)}));
        icon.addPixmap(pixmap);
    }
    return icon;
}
} // namespace

ScriptField::ScriptField(QWidget *window, QLineEdit *field, QToolButton *run, QPushButton *edit)
    : QObject(window)
    , field_(field)
    , run_(run)
    , edit_(edit)
    , editorWatch_(new QTimer(window))
{
    edit_->setEnabled(false);
    editorWatch_->setObjectName(QStringLiteral("editorWatch"));
    editorWatch_->setInterval(200);
    // The editor's end is found by asking every 200 ms. editor_ is emptied before showEditState(),
    // which would otherwise leave Edit disabled.
    connect(editorWatch_, &QTimer::timeout, this, [this] {
        if (editor_ && editor_->hasEnded()) {
            editor_.reset();
            editorWatch_->stop();
            showEditState();
        }
    });
    recentMenu_ = new QMenu(window);
    recentMenu_->setObjectName(QStringLiteral("recentMenu"));
    // Its picture is looked up when first needed: the first lookup reads the icon theme.
    actPathProblem_ = field->addAction(QIcon(), QLineEdit::TrailingPosition);
    actPathProblem_->setObjectName(QStringLiteral("actPathProblem"));
    actPathProblem_->setToolTip(tr("Nothing is at this path: check it, or choose the script with Browse ..."));
    actPathProblem_->setVisible(false);
    actRecentScripts_ = field->addAction(dropDownArrow(field->palette()), QLineEdit::TrailingPosition);
    actRecentScripts_->setObjectName(QStringLiteral("actRecentScripts"));
    actRecentScripts_->setToolTip(tr("Scripts run lately (Down)"));
    connect(actRecentScripts_, &QAction::triggered, this, &ScriptField::showRecentScripts);
    // Works only while the field itself has the focus, so Down keeps its meaning in other widgets.
    auto *down = new QShortcut(QKeySequence(Qt::Key_Down), field, nullptr, nullptr, Qt::WidgetShortcut);
    connect(down, &QShortcut::activated, this, &ScriptField::showRecentScripts);
    new ScriptDrop(window, field);

    // Enter in the path runs the script typed or picked, as Run would.
    connect(field, &QLineEdit::returnPressed, this, [this] {
        if (!run_->isEnabled())
            return;
        // A script put in at start was not chosen by the user in this session, so Enter only
        // explains itself for five seconds.
        if (shownAtStart_) {
            QToolTip::showText(field_->mapToGlobal(QPoint(0, field_->height())),
                               tr("Enter runs a script you type or pick. To run this one again, press Run (%1).")
                                   .arg(run_->shortcut().toString(QKeySequence::NativeText)),
                               field_, QRect(), 5000);
            return;
        }
        emit runAsked();
    });
}

ScriptField::~ScriptField() = default;

// An empty result means either that the editor opened or that nothing was tried, because the file
// is missing or an editor is already open.
QString ScriptField::edit(const QString &program)
{
    if (!QFile::exists(field_->text()) || editor_)
        return QString();
    std::wstring failure;
    editor_ = openInEditor(program.toStdWString(), field_->text().toStdWString(), &failure);
    if (editor_)
        editorWatch_->start();
    showEditState();
    return QString::fromStdWString(failure);
}

void ScriptField::showEditState()
{
    edit_->setEnabled(!editor_ && QFile::exists(field_->text()));
}

void ScriptField::showAtStart(const QString &script)
{
    if (script.isEmpty())
        return;
    // The text is set before the flag, because pathChanged() clears the flag and may be called in
    // answer to the new text.
    field_->setText(script);
    field_->selectAll(); // typing replaces it
    shownAtStart_ = true;
}

void ScriptField::browse()
{
    // In the current script's folder, where the next script usually is.
    const QFileInfo current(field_->text());
    // Only the folder has to exist: with /cases/wing/a.py in the field the dialog opens in
    // /cases/wing even if a.py is gone.
    const QString folder = !field_->text().isEmpty() && current.absoluteDir().exists() ? current.absolutePath() : QString();
    // The window's own words, as its other texts.
    const auto tr = [](const char *text) { return QCoreApplication::translate("OrvExternalScriptEditor", text); };
    const QString path = QFileDialog::getOpenFileName(field_->window(), tr("Open Script..."), folder,
                                                      tr("Script Files (*.py *.script);;All Files (*)"));
    // A cancelled dialog gives an empty path and leaves the field as it was.
    if (!path.isEmpty())
        picked(path);
}

void ScriptField::picked(const QString &path)
{
    field_->setText(path);
    // Cleared here too, since setting the text the field already holds signals no change; picking
    // the start script again lets Enter run it.
    shownAtStart_ = false;
}

void ScriptField::bring(const QString &script)
{
    // If the field already names this script, its text and shownAtStart_ both stay as they are.
    if (!sameScript(field_->text(), script))
        picked(QDir::toNativeSeparators(script));
}

void ScriptField::pathChanged(bool exists)
{
    run_->setEnabled(exists);
    shownAtStart_ = false;
    showEditState();
    // An empty or blank field disables Run but is not shown as a problem.
    const bool problem = !exists && !field_->text().trimmed().isEmpty();
    if (problem && actPathProblem_->icon().isNull())
        actPathProblem_->setIcon(field_->window()->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    actPathProblem_->setVisible(problem);
}

// Read when shown: another window may have run a script since.
void ScriptField::showRecentScripts()
{
    recentMenu_->clear();
    for (const QString &script : recentScripts()) {
        const QString shown = QDir::toNativeSeparators(script);
        QAction *action = recentMenu_->addAction(shown);
        // A script that is gone stays listed but cannot be picked.
        action->setEnabled(QFile::exists(script));
        connect(action, &QAction::triggered, this, [this, shown] { picked(shown); });
    }
    if (recentMenu_->isEmpty())
        recentMenu_->addAction(tr("No script run yet"))->setEnabled(false);
    recentMenu_->setMinimumWidth(field_->width());
    // popup() returns at once, so the menu has to outlive this call; it is kept and refilled each
    // time.
    recentMenu_->popup(field_->mapToGlobal(QPoint(0, field_->height())));
}
