#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QString>

// The messages between the program and its PDF worker processes (`varnock-pdf-worker`), which
// draw PDF pages each with documents of their own, so that pages are drawn in parallel while the
// PDF library is only ever used from one thread per process, and a file that hangs or crashes
// the library takes only a worker down. Both ends run the same build on the same machine, so
// numbers go in the machine's own byte order.
//
// A request is a 32-bit length and that many bytes: the operation, a flag asking the worker to
// drop the documents it holds first, the page, the canvas width, the pixel cap, the box the page
// is drawn within and the file's path in UTF-8. A reply is a fixed head (status, whether a document was opened for it and is
// held open, a number, the length of the body) and the body: the page as PPM, or the error's text.
namespace pdf_worker {

enum class Op : quint8 { page_count = 1, render = 2 };
enum class Status : quint8 { ok = 0, failed = 1 };

struct Request {
    Op op = Op::render;
    bool fresh = false;  // drop the documents held before this request
    qint32 page = 0;
    qint32 display_width = 0;
    qint64 pixel_cap = 0;
    // Draw the page reduced to fit this box (PdfPageRenderer::render_page); 0: no bound.
    qint32 box_width = 0;
    qint32 box_height = 0;
    QString path;
};

struct ReplyHead {
    Status status = Status::failed;
    bool opened = false;  // a document was opened to answer
    bool holding = false;  // the worker holds the request's document open afterwards
    qint32 value = 0;  // the page count
    quint32 body_bytes = 0;
};

constexpr qsizetype kReplyHeadBytes = 11;
// No path comes near this; a longer request is refused unread.
constexpr quint32 kMaxRequestBytes = 1 << 20;

// With its length in front.
QByteArray encode(const Request &request);
bool decode(QByteArrayView body, Request *request);
QByteArray encode(const ReplyHead &head);
ReplyHead decode_head(const char *bytes);

// The most body bytes a reply to `request` may carry: a page of `pixel_cap` pixels as PPM, or
// an error text.
quint64 max_body_bytes(const Request &request);

// Blocking transfers on a descriptor, whole or not at all; false at the end of the stream, on
// an error or when `deadline` passes. Writing to a peer that is gone fails without a signal.
bool write_all(int fd, const char *data, qint64 size, QDeadlineTimer deadline = QDeadlineTimer::Forever);
bool read_all(int fd, char *data, qint64 size, QDeadlineTimer deadline = QDeadlineTimer::Forever);

}  // namespace pdf_worker
