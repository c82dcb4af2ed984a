#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QtGlobal>

#include <memory>

// Text that another program may take a piece at a time, so that a long
// selection is never made whole in memory.
class TextPieces
{
public:
    virtual ~TextPieces() = default;
    // Bytes of the text in its own form: about the size handed over.
    virtual qint64 size() const = 0;
    // The text from byte `from` of its own form on, as UTF-8, made from at
    // most `most` bytes of it; moves `from` past them. Empty at the end.
    virtual QByteArray utf8Piece(qint64 &from, qint64 most) const = 0;
};

// Clipboard data whose text can be handed over in pieces.
class TextInPiecesMimeData : public QMimeData
{
public:
    virtual std::shared_ptr<const TextPieces> pieces() const = 0;
};

// Where the windowing system lets a program hand a selection over in parts
// (X11), a long text from TextInPiecesMimeData on the clipboard goes that way,
// each piece made as it is sent, and the window goes on between pieces.
// Elsewhere the text is asked for whole. Call once the application object
// exists; later calls do nothing.
void handTextOverInPieces();
