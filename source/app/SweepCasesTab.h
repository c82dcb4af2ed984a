#pragma once

#include "SweepPlan.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class SweepCasesTab;
}
class CaseFolders;
class QLineEdit;

// The sweep's Cases tab: a field of values per parameter of the template
// (lists and ranges), the table of cases they fill (typed, pasted or read
// from CSV), checked as it changes, and the cases' folders made; then the
// plan made is handed on to be run.
class SweepCasesTab : public QWidget
{
    Q_OBJECT

public:
    explicit SweepCasesTab(QWidget *parent = nullptr);
    ~SweepCasesTab() override;

    // The keyboard comes to the values from this widget, above the tab.
    void setTabAfter(QWidget *before) { tabAfter_ = before; }
    // Where a case of names runs in a sweep of the template still going:
    // its name, or none. Such cases' folders are not written over.
    void setGoingCase(std::function<QString(const QString &templateScript, const QStringList &names)> goingCase)
    {
        goingCase_ = std::move(goingCase);
    }

    // The template swept (none: empty) and what it reads as; what was typed
    // for a parameter of the same template that is still there stays.
    void setTemplate(const QString &templateScript, const SweepTemplate &script);
    QString templateScript() const { return template_; }
    const SweepPlan &plan() const { return plan_; }
    // The keyboard at the first parameter's values.
    void focusValues();

signals:
    // The folders of plan's cases are made beside templateScript (the one
    // chosen when Make was pressed): they are to run, atOnce at a time.
    void made(const QString &templateScript, const SweepPlan &plan, int atOnce);

private:
    QLineEdit *listField(const QString &parameter) const;
    void fill();
    void paste();
    void readCsv();
    void putTable(const SweepTable &table);
    SweepTable table() const;
    void showProblem(const QString &problem);
    void check();
    void make();
    void measured();
    void madeFolders();

    std::unique_ptr<Ui::SweepCasesTab> ui_;
    QPointer<QWidget> tabAfter_;
    std::function<QString(const QString &, const QStringList &)> goingCase_;
    QString template_;
    SweepTemplate script_;
    SweepPlan plan_;
    QTimer checking_;
    QPointer<CaseFolders> making_;
    QString makingFor_; // the template whose case folders are being made
};
