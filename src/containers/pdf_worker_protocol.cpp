/*
 * Turns requests and reply heads into flat bytes and back, and moves blocks of bytes over a
 * descriptor against a deadline. The encoders append fields with put and the decoders take them
 * off in the same order, with nothing in between to mark them, so a change of order or width must
 * be made on both sides. write_all and read_all share one loop, transfer, which polls before each
 * step.
 */
#include "pdf_worker_protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pdf_worker {

namespace {

// The type of `value` sets its width in the message, hence the casts of enums and flags to quint8.
template <class T> void put(QByteArray &out, T value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// Copies with memcpy, as a field may start at an unaligned address. Too few bytes leave `in` and
// `value` untouched.
template <class T> bool take(QByteArrayView &in, T *value)
{
    if (in.size() < qsizetype(sizeof(T)))
        return false;
    std::memcpy(value, in.data(), sizeof(T));
    in = in.sliced(sizeof(T));
    return true;
}

// Waits until `fd` is ready for `events`; false when the deadline passed or the wait failed.
bool wait_ready(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // Read anew on each pass, so a wait interrupted by a signal goes on with the time left.
        const qint64 left = deadline.remainingTime();  // -1: for ever
        if (left == 0)
            return false;
        const int r = ::poll(&p, 1, left < 0 ? -1 : int(std::min<qint64>(left, 1 << 30)));
        if (r > 0)
            return true;  // ready, or an error the next transfer reports
        if (r == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// Moves `size` bytes in steps of `step(done, chunk)`, each a read or write's result; the end of
// the stream (0 read) and errors end it.
template <class Step> bool transfer(int fd, short events, qint64 size, const QDeadlineTimer &deadline, Step step)
{
    // One deadline covers the whole block, not each step. After a failure part of the data may
    // have moved, and the caller is not told how much.
    qint64 done = 0;
    while (done < size) {
        if (!wait_ready(fd, events, deadline))
            return false;
        const ssize_t n = step(done, size_t(std::min<qint64>(size - done, 1 << 20)));
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace

QByteArray encode(const Request &request)
{
    const QByteArray path = request.path.toUtf8();
    QByteArray body;
    put(body, quint8(request.op));
    put(body, quint8(request.fresh ? 1 : 0));
    put(body, request.page);
    put(body, request.display_width);
    put(body, request.pixel_cap);
    put(body, request.box_width);
    put(body, request.box_height);
    body.append(path);
    QByteArray out;
    // The length does not count itself: the fixed fields take 26 bytes, so a 6-byte path gives 32
    // here and 36 bytes in all.
    put(out, quint32(body.size()));
    return out + body;
}

// Whatever follows the fixed fields is the path. On false, number fields of `request` may already
// be overwritten.
bool decode(QByteArrayView body, Request *request)
{
    quint8 op = 0, fresh = 0;
    if (!take(body, &op) || !take(body, &fresh) || !take(body, &request->page) || !take(body, &request->display_width)
        || !take(body, &request->pixel_cap) || !take(body, &request->box_width) || !take(body, &request->box_height))
        return false;
    if (op != quint8(Op::page_count) && op != quint8(Op::render))
        return false;
    request->op = Op(op);
    request->fresh = fresh != 0;
    request->path = QString::fromUtf8(body);
    return true;
}

QByteArray encode(const ReplyHead &head)
{
    QByteArray out;
    put(out, quint8(head.status));
    put(out, quint8(head.opened ? 1 : 0));
    put(out, quint8(head.holding ? 1 : 0));
    put(out, head.value);
    put(out, head.body_bytes);
    return out;
}

// `bytes` must hold kReplyHeadBytes (1+1+1+4+4 = 11), so no take runs short and their results go
// unchecked.
ReplyHead decode_head(const char *bytes)
{
    QByteArrayView in(bytes, kReplyHeadBytes);
    ReplyHead head;
    quint8 status = 0, opened = 0, holding = 0;
    take(in, &status);
    take(in, &opened);
    take(in, &holding);
    take(in, &head.value);
    take(in, &head.body_bytes);
    head.status = status == quint8(Status::ok) ? Status::ok : Status::failed;
    head.opened = opened != 0;
    head.holding = holding != 0;
    return head;
}

quint64 max_body_bytes(const Request &request)
{
    constexpr quint64 kTextRoom = 64 * 1024;  // the PPM header, or an error text
    if (request.op != Op::render)
        return kTextRoom;
    // Three bytes a pixel: a cap of 1,000,000 allows 3,065,536 bytes, and a negative cap counts as
    // 0.
    return quint64(std::max<qint64>(request.pixel_cap, 0)) * 3 + kTextRoom;
}

bool write_all(int fd, const char *data, qint64 size, QDeadlineTimer deadline)
{
    return transfer(fd, POLLOUT, size, deadline, [fd, data](qint64 done, size_t chunk) {
        // MSG_DONTWAIT sends what fits instead of blocking past the deadline; transfer polls again
        // for the rest.
        const ssize_t n = ::send(fd, data + done, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A pipe rather than a socket: the caller ignores SIGPIPE.
        return n < 0 && errno == ENOTSOCK ? ::write(fd, data + done, chunk) : n;
    });
}

bool read_all(int fd, char *data, qint64 size, QDeadlineTimer deadline)
{
    return transfer(fd, POLLIN, size, deadline,
                    [fd, data](qint64 done, size_t chunk) { return ::read(fd, data + done, chunk); });
}

}  // namespace pdf_worker
