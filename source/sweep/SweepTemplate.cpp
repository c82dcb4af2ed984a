/*
 * Cuts a script's bytes into runs of plain text and numbered value places, then joins them again
 * around a set of values. The constructor does the cutting, with placeholderAt reading each name,
 * and leaves the pieces in script order. fill changes nothing in the object, so one template
 * serves many cases. The encoding found at construction decides how fill writes the values; the
 * plain text stays as bytes.
 */
#include "SweepTemplate.h"

#include <QStringDecoder>

namespace {
bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// The name between "{{" at from and "}}" on the same line, and where the
// placeholder ends; an empty name when there is no such placeholder.
QByteArray placeholderAt(const QByteArray &text, qsizetype from, qsizetype *end)
{
    qsizetype i = from + 2;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const qsizetype start = i;
    if (i >= text.size() || !isNameStart(text[i]))
        return QByteArray();
    while (i < text.size() && isNameChar(text[i]))
        ++i;
    const qsizetype nameEnd = i;
    while (i < text.size() && text[i] == ' ')
        ++i;
    // A line break is neither a space nor a name character, so a name split over two lines ends up
    // here and is refused. end is written on success only.
    if (i + 1 >= text.size() || text[i] != '}' || text[i + 1] != '}')
        return QByteArray();
    *end = i + 2;
    return text.mid(start, nameEnd - start);
}
} // namespace

SweepTemplate::SweepTemplate(const QByteArray &text)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The text itself is not used, but storing it in a QString makes the decoder run; before that
    // hasError() has nothing to report.
    const QString decoded = utf8.decode(text);
    latin1_ = utf8.hasError();

    QByteArray plain;
    int line = 1;
    for (qsizetype i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n')
            ++line;
        if (c == '\\' && text.mid(i + 1, 2) == "{{") {
            // Steps over the backslash and both braces, so the braces are not read again as a
            // placeholder: "a\{{b" becomes "a{{b".
            plain += "{{";
            i += 3;
            continue;
        }
        if (c != '{' || text.mid(i, 2) != "{{") {
            plain += c;
            ++i;
            continue;
        }
        qsizetype end = 0;
        const QByteArray name = placeholderAt(text, i, &end);
        if (name.isEmpty()) {
            // The first problem is kept, with its line; the scan goes on and the braces stay as
            // text.
            if (problem_.isEmpty())
                problem_ = tr("Line %1: \"{{\" starts no parameter (a name and \"}}\" on the same line); "
                              "write \"\\{{\" for the braces themselves.").arg(line);
            plain += "{{";
            i += 2;
            continue;
        }
        if (!plain.isEmpty())
            pieces_.push_back({plain, -1});
        plain.clear();
        const QString parameter = QString::fromLatin1(name);
        // A repeated name shares its first index: {{a}}{{b}}{{a}} gives the places 0, 1, 0.
        int index = int(parameters_.indexOf(parameter));
        if (index < 0) {
            index = int(parameters_.size());
            parameters_ << parameter;
        }
        pieces_.push_back({QByteArray(), index});
        i = end;
    }
    if (!plain.isEmpty())
        pieces_.push_back({plain, -1});
    if (problem_.isEmpty() && parameters_.isEmpty())
        problem_ = tr("The script has no parameters: mark each value to vary as {{name}}.");
}

QByteArray SweepTemplate::fill(const QStringList &values, QString *problem) const
{
    QByteArray out;
    for (const Piece &piece : pieces_) {
        if (piece.parameter < 0) {
            out += piece.text;
            continue;
        }
        // A list shorter than parameters() leaves the missing places empty.
        const QString value = values.value(piece.parameter);
        if (!latin1_) {
            out += value.toUtf8();
            continue;
        }
        for (const QChar ch : value) {
            if (ch.unicode() > 0xff) {
                if (problem)
                    *problem = tr("The value \"%1\" of %2 has characters the script's encoding (Latin-1) cannot hold.")
                                   .arg(value, parameters_.value(piece.parameter));
                return QByteArray();
            }
        }
        out += value.toLatin1();
    }
    return out;
}
