#pragma once

#include "ui_OrvScriptEditorOptions.h"

#include <QDialog>
#include <QString>

// The options dialog: which text editor opens scripts. The choice is kept in
// the per-user settings file.
class OrvScriptEditorOptions : public QDialog, public Ui_ScriptEditorOptions
{
    Q_OBJECT

public:
    explicit OrvScriptEditorOptions(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~OrvScriptEditorOptions() override;

    // The editor to use: the command if something exists at it as a path, else the default.
    QString editorProgram() const;

public slots:
    void okClicked();
    void cancelClicked();
    void browse();
    void fileSelected(const QString &text);

private:
    // Follows the field on every change, so it is in force (for Edit) before
    // OK; OK only writes it to the settings file.
    QString editorCommand_;
};
