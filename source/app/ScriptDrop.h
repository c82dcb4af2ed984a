#pragma once

#include <QObject>

class QLineEdit;
class QWidget;

// A file dropped onto the window, or onto its path field, is taken as if its
// path were typed into the field: the field's text becomes the path. Only a
// drag that carries exactly one local file is accepted.
class ScriptDrop : public QObject
{
    Q_OBJECT

public:
    ScriptDrop(QWidget *window, QLineEdit *pathField);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *pathField_;
};
