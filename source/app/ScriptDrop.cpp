#include "ScriptDrop.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace {
// The one local file a drag carries, or nothing.
QString droppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile())
        return {};
    return QDir::toNativeSeparators(data->urls().first().toLocalFile());
}
} // namespace

ScriptDrop::ScriptDrop(QWidget *window, QLineEdit *pathField)
    : QObject(window)
    , pathField_(pathField)
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    pathField->installEventFilter(this);
}

// The field's own drop would insert the file's URL as text where the mouse
// is; a file replaces the field's text instead. Text dropped on the field
// goes in as before.
bool ScriptDrop::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (droppedFile(drag->mimeData()).isEmpty())
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QString path = droppedFile(drop->mimeData());
        if (path.isEmpty())
            return false;
        pathField_->setText(path);
        pathField_->setFocus(Qt::OtherFocusReason);
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}
