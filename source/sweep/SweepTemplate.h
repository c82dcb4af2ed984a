#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <vector>

// A script with parameters: "{{name}}" marks where a value goes (a name of
// letters, digits and '_', not starting with a digit; spaces inside the braces
// are allowed), and "\{{" writes two braces that mark nothing. Everything else
// is the script's own, byte for byte.
class SweepTemplate
{
    Q_DECLARE_TR_FUNCTIONS(SweepTemplate)

public:
    SweepTemplate() = default;
    explicit SweepTemplate(const QByteArray &text);

    // The parameters in the order they first appear.
    const QStringList &parameters() const { return parameters_; }
    // What keeps the text from being a template (braces that mark nothing,
    // or none at all); empty when it is one.
    const QString &problem() const { return problem_; }

    // The script with each parameter's value in its place (values in the
    // order of parameters()), written in the script's own encoding: UTF-8,
    // or Latin-1 for a script that is not UTF-8. Empty, with why in problem,
    // when a value cannot be written in it.
    QByteArray fill(const QStringList &values, QString *problem = nullptr) const;

private:
    struct Piece
    {
        QByteArray text; // the script's own bytes
        int parameter = -1; // or a value's place
    };
    std::vector<Piece> pieces_;
    QStringList parameters_;
    QString problem_;
    bool latin1_ = false;
};
