/*
 * Serves long clipboard and selection texts to other X11 programs piece by piece, while Qt still
 * answers the other requests. An event filter sees each selection request before Qt does; one it
 * accepts gets an INCR reply and a stored transfer. Each later deletion of the property by the
 * requestor makes and writes one more piece, until an empty piece ends the transfer. A timer drops
 * transfers whose requestor has stopped taking pieces. Nothing waits for a requestor, so the event
 * loop runs on between pieces.
 */
#include "textinpieces.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// The X11 selection's incremental transfer (ICCCM 2.7.2): the owner answers a
// request with a property of type INCR, and each time the requestor deletes
// the property, writes the next piece into it, an empty one at the end. The
// pieces are made one at a time, as the requestor takes them.
namespace {

// Shorter texts are handed over whole, by Qt.
constexpr qint64 LongText = qint64(1) << 20;
constexpr qint64 PieceBytes = qint64(256) << 10;
// A requestor that takes no piece for this long has gone.
constexpr int GoneAfterMs = 10000;

// Waits for the server's reply. The 0 asks for the atom to be created if it does not exist yet; a
// failed request gives XCB_ATOM_NONE.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb hands replies over as malloc'd memory that the caller must free.
    free(reply);
    return atom;
}

class PieceServer : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit PieceServer(xcb_connection_t *connection)
        : QObject(qApp)
        , connection_(connection)
        , clipboard_(internAtom(connection, "CLIPBOARD"))
        , incr_(internAtom(connection, "INCR"))
        , utf8_(internAtom(connection, "UTF8_STRING"))
        , plainUtf8_(internAtom(connection, "text/plain;charset=utf-8"))
        , plain_(internAtom(connection, "text/plain"))
    {
        // Room for a piece of Latin-1 made two bytes a character, in one request.
        const qint64 largestRequest = qint64(xcb_get_maximum_request_length(connection)) * 4 - 256;
        // The request limit counts four-byte units: 65535 of them give 261884 bytes after the
        // reserve, so pieces of 130942. With a much larger limit PieceBytes wins, at 262144.
        pieceBytes_ = std::max<qint64>(1024, std::min(PieceBytes, largestRequest / 2));
        // Checking every 2.5 seconds means a stalled transfer goes roughly 10 to 12.5 seconds
        // after its last piece.
        sweep_.setInterval(GoneAfterMs / 4);
        connect(&sweep_, &QTimer::timeout, this, &PieceServer::forgetGone);
        qApp->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit only marks events sent by another client with SendEvent, so it is masked off
        // before comparing.
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST:
            return answer(*reinterpret_cast<const xcb_selection_request_event_t *>(event));
        case XCB_PROPERTY_NOTIFY:
            takeNext(*reinterpret_cast<const xcb_property_notify_event_t *>(event));
            // Qt must still see property changes, which it may need for its own windows; only an
            // answered selection request is kept from it.
            return false;
        default:
            return false;
        }
    }

private:
    // Holds its own share of the text, so a transfer can go on after the clipboard has been given
    // something else. The offset counts bytes of the text's own form, not of the UTF-8 sent.
    struct Transfer
    {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t target;
        std::shared_ptr<const TextPieces> text;
        qint64 from;
        QDeadlineTimer gone;
    };

    // True means the request has been answered here and Qt must not answer it again. Each false
    // return comes before anything is sent, leaving the request wholly to Qt.
    bool answer(const xcb_selection_request_event_t &request)
    {
        QClipboard::Mode mode;
        if (request.selection == XCB_ATOM_PRIMARY)
            mode = QClipboard::Selection;
        else if (request.selection == clipboard_)
            mode = QClipboard::Clipboard;
        else
            return false;
        if (request.target != utf8_ && request.target != plainUtf8_ && request.target != plain_)
            return false;
        // Asked only while owning: otherwise mimeData() would ask the owner, and wait.
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!(mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard()))
            return false;
        const auto *data = dynamic_cast<const TextInPiecesMimeData *>(clipboard->mimeData(mode));
        if (!data)
            return false;
        std::shared_ptr<const TextPieces> text = data->pieces();
        if (!text || text->size() < LongText)
            return false;

        // Obsolete clients name no property: the target is used.
        const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Must come before the INCR property is written: the requestor may delete it at once, and
        // without this mask that deletion would go unreported and the transfer never start.
        xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &events);
        // The property holds 32 bits, so a text of 5 GiB is announced as 4294967295.
        const auto lowerBound = uint32_t(std::min<qint64>(text->size(), UINT32_MAX));
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_, 32, 1,
                            &lowerBound);
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&notify));
        xcb_flush(connection_);
        transfers_.push_back({request.requestor, property, request.target, std::move(text), 0,
                              QDeadlineTimer(GoneAfterMs)});
        sweep_.start();
        return true;
    }

    void takeNext(const xcb_property_notify_event_t &event)
    {
        // Writing a piece raises a notification too, with the state for a new value. Acting on it
        // would overwrite the piece before it was taken.
        if (event.state != XCB_PROPERTY_DELETE)
            return;
        const auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer &transfer) {
            return transfer.requestor == event.window && transfer.property == event.atom;
        });
        if (it == transfers_.end())
            return;
        const QByteArray piece = it->text->utf8Piece(it->from, pieceBytes_);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->target, 8,
                            uint32_t(piece.size()), piece.constData());
        it->gone = QDeadlineTimer(GoneAfterMs);
        if (piece.isEmpty()) // the empty piece ends the transfer
            forget(it);
        xcb_flush(connection_);
    }

    void forget(std::vector<Transfer>::iterator it)
    {
        // Copied first, since erasing invalidates the iterator.
        const xcb_window_t requestor = it->requestor;
        transfers_.erase(it);
        // One window may be taking several transfers through different properties; its events stay
        // on until the last of them is gone.
        const bool stillTaking = std::any_of(transfers_.begin(), transfers_.end(),
                                             [&](const Transfer &transfer) { return transfer.requestor == requestor; });
        if (!stillTaking) {
            const uint32_t events = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &events);
        }
        if (transfers_.empty())
            sweep_.stop();
    }

    void forgetGone()
    {
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            if (it->gone.hasExpired()) {
                forget(it);
                // The erase has invalidated the iterator, so the scan starts over; each restart
                // follows a removal, so it ends.
                it = transfers_.begin();
            } else {
                ++it;
            }
        }
        xcb_flush(connection_);
    }

    xcb_connection_t *connection_;
    const xcb_atom_t clipboard_, incr_, utf8_, plainUtf8_, plain_;
    qint64 pieceBytes_ = PieceBytes;
    std::vector<Transfer> transfers_;
    QTimer sweep_;
};

} // namespace

void handTextOverInPieces()
{
    static bool asked = false;
    // A call made before the application object exists leaves the flag unset, so a later one can
    // still install the server.
    if (asked || !qGuiApp)
        return;
    asked = true;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The application object is its parent and deletes it.
    if (x11 && x11->connection())
        new PieceServer(x11->connection());
}
