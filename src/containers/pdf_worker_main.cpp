// varnock-pdf-worker: draws the pages of PDF documents for the viewer, one request at a time,
// as the viewer asks on standard input, answering on standard output (containers/
// pdf_worker_protocol.h). The viewer starts several, so that pages are drawn in parallel, and
// kills one that takes too long; a damaged file that hangs or crashes the PDF library ends
// only this process.
//
// Options, for tests only: --hang-on-page N and --crash-on-page N make drawing page N hang or
// crash; --hang-on-count-unless-first FILE makes every worker but the one that made FILE hang
// when it counts pages.
#include "pdf_page_renderer.h"
#include "pdf_worker_protocol.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A worker whose viewer is gone while the library hangs still ends on its own.
constexpr unsigned kSelfLimitSeconds = 120;

int page_option(const QStringList &args, const QString &name)
{
    const qsizetype at = args.indexOf(name);
    bool ok = false;
    const int page = at >= 0 ? args.value(at + 1).toInt(&ok) : -1;
    return ok ? page : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    // Descriptors the viewer had open without close-on-exec are none of the worker's business.
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int hang_page = page_option(args, QStringLiteral("--hang-on-page"));
    const int crash_page = page_option(args, QStringLiteral("--crash-on-page"));
    const qsizetype first_at = args.indexOf(QStringLiteral("--hang-on-count-unless-first"));
    const QByteArray first_mark = first_at >= 0 ? QFile::encodeName(args.value(first_at + 1)) : QByteArray();

    // Replies go out on a copy of standard output; anything else printed goes to the error
    // stream, so that it cannot be taken for a reply.
    const int in = STDIN_FILENO;
    const int out = ::dup(STDOUT_FILENO);
    if (out < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<QPdfDocument> doc;
    QString doc_path;
    for (;;) {
        quint32 size = 0;
        if (!pdf_worker::read_all(in, reinterpret_cast<char *>(&size), sizeof size))
            return 0;  // the viewer closed its end
        if (size > pdf_worker::kMaxRequestBytes)
            return 1;
        QByteArray body(qsizetype(size), Qt::Uninitialized);
        pdf_worker::Request request;
        if (!pdf_worker::read_all(in, body.data(), body.size()) || !pdf_worker::decode(body, &request))
            return 1;
        ::alarm(kSelfLimitSeconds);

        pdf_worker::ReplyHead head;
        QByteArray reply_body;
        QString error;
        if (request.fresh || doc_path != request.path) {
            doc.reset();
            doc_path.clear();
        }
        if (!doc) {
            doc = PdfPageRenderer::open_document(request.path, &error);
            head.opened = doc != nullptr;
            if (doc)
                doc_path = request.path;
        }
        if (doc && request.op == pdf_worker::Op::page_count) {
            if (!first_mark.isEmpty()) {
                const int mark = ::open(first_mark.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
                if (mark < 0)
                    for (;;)
                        ::pause();
                ::close(mark);
            }
            head.status = pdf_worker::Status::ok;
            head.value = PdfPageRenderer::plausible_page_count(*doc, QFileInfo(request.path).size());
        } else if (doc) {
            if (hang_page >= 0 && request.page == hang_page)
                for (;;)
                    ::pause();
            if (crash_page >= 0 && request.page == crash_page)
                std::abort();
            reply_body = PdfPageRenderer::draw_page(*doc, request.page, request.display_width, request.pixel_cap,
                                                    &error, QSize(request.box_width, request.box_height));
            if (!reply_body.isEmpty())
                head.status = pdf_worker::Status::ok;
        }
        head.holding = doc != nullptr;
        if (head.status != pdf_worker::Status::ok)
            reply_body = error.toUtf8().left(4096);
        head.body_bytes = quint32(reply_body.size());
        const QByteArray head_bytes = pdf_worker::encode(head);
        if (!pdf_worker::write_all(out, head_bytes.constData(), head_bytes.size())
            || !pdf_worker::write_all(out, reply_body.constData(), reply_body.size()))
            return 0;
        ::alarm(0);
    }
}
