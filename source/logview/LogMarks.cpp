#include "LogMarks.h"

#include "LineBreaks.h"

#include "LogSurface.h"
#include "LogText.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {
constexpr qint64 SliceMs = 4;

// Looked through this much text at a time, with room after it for
// mayHoldAWord to read past the end.
constexpr qint64 ChunkBytes = qint64(256) << 10;
constexpr qint64 Slack = 16;

struct WordCharacters
{
    bool is[256] = {};
    constexpr WordCharacters()
    {
        for (int c = 0; c < 256; ++c)
            is[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
};
constexpr WordCharacters Word;

char folded(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// What a word marks its line as, in any case; 0 for nothing.
char kindOf(const char *word, qsizetype length)
{
    struct Marked
    {
        const char *word;
        qsizetype length;
        char kind;
    };
    static constexpr Marked Words[] = {{"error", 5, LogMarks::Error},
                                       {"nan", 3, LogMarks::Error},
                                       {"inf", 3, LogMarks::Error},
                                       {"infinity", 8, LogMarks::Error},
                                       {"warning", 7, LogMarks::Warning}};
    if (length < 3 || length > 8)
        return 0;
    for (const Marked &marked : Words) {
        if (marked.length != length)
            continue;
        bool same = true;
        for (qsizetype i = 0; i < length && same; ++i)
            same = folded(word[i]) == marked.word[i];
        if (same)
            return marked.kind;
    }
    return 0;
}
constexpr quint64 EachByte = 0x0101010101010101ull;
constexpr quint64 Low7 = 0x7f7f7f7f7f7f7f7full;

// 0x80 in each byte of v that is zero, and nothing in the others.
quint64 zeroBytes(quint64 v)
{
    return ~(((v & Low7) + Low7) | v | Low7);
}

// Eight bytes from p, ASCII letters folded to lower case (other bytes changed too).
quint64 foldedAt(const char *p)
{
    quint64 v;
    std::memcpy(&v, p, sizeof v);
    return v | 0x2020202020202020ull;
}

// Where in [begin, end) the first of the words may start: each holds "rr",
// "rn", "nf" or "nan", in any case, and this is the first place of one of
// those; nullptr if none. Eight places at a time; reads up to Slack bytes
// past end.
const char *firstPlaceOfAWord(const char *begin, const char *end)
{
    for (const char *p = begin; p < end; p += 8) {
        const quint64 at0 = foldedAt(p), at1 = foldedAt(p + 1), at2 = foldedAt(p + 2);
        const quint64 r = zeroBytes(at0 ^ (EachByte * 'r')), n = zeroBytes(at0 ^ (EachByte * 'n'));
        const quint64 thenR = zeroBytes(at1 ^ (EachByte * 'r')), thenN = zeroBytes(at1 ^ (EachByte * 'n'));
        const quint64 thenF = zeroBytes(at1 ^ (EachByte * 'f')), thenA = zeroBytes(at1 ^ (EachByte * 'a'));
        const quint64 thirdN = zeroBytes(at2 ^ (EachByte * 'n'));
        if (const quint64 places = (r & (thenR | thenN)) | (n & (thenF | (thenA & thirdN)))) {
            const char *place = p + LineBreaks::lowestBit(places) / 8; // the bytes in memory order
            return place < end ? place : nullptr;
        }
    }
    return nullptr;
}

bool mayHoldAWord(const char *begin, const char *end)
{
    return firstPlaceOfAWord(begin, end) != nullptr;
}

// The worst word of a line, as its own word in any case.
char kindOfLine(const char *begin, const char *end)
{
    char worst = 0;
    const char *word = nullptr;
    for (const char *c = begin; c != end; ++c) {
        if (Word.is[uchar(*c)]) {
            if (!word)
                word = c;
        } else if (word) {
            worst = std::max(worst, kindOf(word, c - word));
            word = nullptr;
        }
    }
    return word ? std::max(worst, kindOf(word, end - word)) : worst;
}

} // namespace

LogMarks::LogMarks(LogSurface &view)
    : QWidget(view.surfaceWidget())
    , view_(view)
{
    setObjectName(QStringLiteral("logMarks"));
    setCursor(Qt::PointingHandCursor);
    nextSlice_.setSingleShot(true);
    nextSlice_.setInterval(0);
    connect(&nextSlice_, &QTimer::timeout, this, &LogMarks::scanSome);
}

void LogMarks::textGrew()
{
    if (!nextSlice_.isActive())
        nextSlice_.start();
}

void LogMarks::textReplaced()
{
    marks_.clear();
    linesPerMark_ = 1;
    errors_ = warnings_ = 0;
    scanned_ = lineOffset_ = 0;
    lineWorst_ = 0;
    inLongWord_ = false;
    nextSlice_.start();
    update();
}

void LogMarks::scanSome()
{
    const LogText &text = view_.surfaceText();
    QElapsedTimer slice;
    slice.start();
    const std::size_t before = marks_.size();
    const qint64 complete = text.lineCount() - 1; // the last line may still grow
    const qint64 completeBytes = text.lineStart(complete);
    while (scanned_ < complete && slice.elapsed() < SliceMs) {
        if (chunk_.isEmpty())
            chunk_ = QByteArray(ChunkBytes + Slack, ' '); // the same memory each time
        const qint64 from = text.lineStart(scanned_) + lineOffset_;
        const qint64 n = text.copy(from, std::min(ChunkBytes, completeBytes - from), chunk_.data());
        const qsizetype lastBreak = QByteArrayView(chunk_.constData(), n).lastIndexOf('\n');
        if (lastBreak >= 0)
            scanLines(chunk_.constData(), lastBreak + 1);
        else
            lineOffset_ += scanPiece(chunk_.constData(), n);
    }
    if (scanned_ < complete)
        nextSlice_.start();
    if (marks_.size() != before || scanned_ >= complete)
        update();
    setToolTip(errors_ + warnings_ == 0
                   ? QString()
                   : tr("%1 lines with an error or a NaN, %2 with a warning: click to go to one").arg(errors_).arg(warnings_));
}

qsizetype LogMarks::scanPiece(const char *text, qsizetype size)
{
    const char *begin = text;
    const char *end = text + size;
    if (inLongWord_) {
        while (begin < end && Word.is[uchar(*begin)])
            ++begin;
    }
    const char *cut = end; // after the last character that ends a word
    while (cut > begin && Word.is[uchar(cut[-1])])
        --cut;
    if (cut == begin) { // one word all through: no word that marks
        inLongWord_ = true;
        return size;
    }
    if (mayHoldAWord(begin, cut))
        lineWorst_ = std::max(lineWorst_, kindOfLine(begin, cut));
    inLongWord_ = false;
    return cut - text;
}

void LogMarks::scanLines(const char *text, qsizetype size)
{
    const char *end = text + size; // the last byte is a line break
    // The first line, which may go on from the piece before.
    const auto *firstEnd = static_cast<const char *>(std::memchr(text, '\n', std::size_t(size)));
    const char *from = text;
    if (inLongWord_) {
        while (from < firstEnd && Word.is[uchar(*from)])
            ++from;
    }
    char kind = lineWorst_;
    if (mayHoldAWord(from, firstEnd))
        kind = std::max(kind, kindOfLine(from, firstEnd));
    if (kind)
        mark(scanned_, kind);
    ++scanned_;
    lineOffset_ = 0;
    lineWorst_ = 0;
    inLongWord_ = false;

    // The rest: from one place where a word may start to the next, counting
    // the lines between, as most lines hold none.
    for (const char *line = firstEnd + 1; line < end;) {
        const char *place = firstPlaceOfAWord(line, end);
        if (!place) {
            scanned_ += LineBreaks::count(line, end);
            break;
        }
        const char *lineStart = place;
        while (lineStart > line && lineStart[-1] != '\n')
            --lineStart;
        scanned_ += LineBreaks::count(line, lineStart);
        const auto *lineEnd = static_cast<const char *>(std::memchr(place, '\n', std::size_t(end - place)));
        if (const char worst = kindOfLine(lineStart, lineEnd))
            mark(scanned_, worst);
        ++scanned_;
        line = lineEnd + 1;
    }
}

void LogMarks::mark(qint64 line, char kind)
{
    (kind == Error ? errors_ : warnings_) += 1;
    if (!marks_.empty() && marks_.back().line / linesPerMark_ == line / linesPerMark_) {
        marks_.back().kind = std::max(marks_.back().kind, Kind(kind));
        return;
    }
    marks_.push_back({line, Kind(kind)});
    // Twice the lines a mark each, until few enough: neighbours in one run
    // become one, the first line and the worst kind.
    while (marks_.size() > MostMarks) {
        linesPerMark_ *= 2;
        std::size_t kept = 0;
        for (const Mark &next : marks_) {
            if (kept > 0 && marks_[kept - 1].line / linesPerMark_ == next.line / linesPerMark_)
                marks_[kept - 1].kind = std::max(marks_[kept - 1].kind, next.kind);
            else
                marks_[kept++] = next;
        }
        marks_.resize(kept);
    }
}

int LogMarks::yOfLine(qint64 line) const
{
    const qint64 lines = std::max<qint64>(1, view_.surfaceText().lineCount());
    return int((2 * line + 1) * height() / (2 * lines));
}

void LogMarks::place()
{
    const QRect text = view_.surfaceArea();
    setGeometry(text.right() + 1, text.top(), Width, text.height());
}

void LogMarks::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // The worst mark of each row of pixels: the same cost at a million marks.
    std::vector<char> rows(std::size_t(std::max(0, height())), 0);
    for (const Mark &mark : marks_) {
        const int y = std::clamp(yOfLine(mark.line), 0, height() - 1);
        rows[std::size_t(y)] = std::max(rows[std::size_t(y)], char(mark.kind));
    }
    for (int y = 0; y < height(); ++y) {
        if (rows[std::size_t(y)])
            painter.fillRect(1, std::max(0, y - 1), Width - 2, 3,
                             rows[std::size_t(y)] == Error ? QColor(210, 30, 30) : QColor(230, 150, 0));
    }
}

void LogMarks::mousePressEvent(QMouseEvent *event)
{
    if (marks_.empty() || event->button() != Qt::LeftButton)
        return;
    const int y = event->position().toPoint().y();
    const auto nearest = std::min_element(marks_.begin(), marks_.end(), [this, y](const Mark &a, const Mark &b) {
        return std::abs(yOfLine(a.line) - y) < std::abs(yOfLine(b.line) - y);
    });
    view_.surfaceSelectLine(view_.surfaceText().lineStart(nearest->line));
}
