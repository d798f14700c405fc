#include "bench_book.h"

#include "core/app_constants.h"
#include "core/file_kinds.h"
#include "containers/archive_load_worker.h"
#include "containers/folder_listing.h"
#include "containers/seven_zip_tool.h"

#include <QFileInfo>

BenchBook::BenchBook() : rar_(viewable_extensions()), reader_(pools_)
{
    reader_.rar_layer = [this](const QString &path, const QString &member, int member_index) {
        return rar_._extract_rar_bytes_via_dll(path, member, member_index);
    };
    reader_.nested_rar_layer = [this](const std::shared_ptr<const QByteArray> &buffer, const QString &member,
                                      int member_index) {
        return rar_._extract_nested_rar_bytes_via_dll(buffer, member, member_index);
    };
    reader_.pdf_page = [this](const QString &path, int page) {
        return pdf_.render_page(path, page, PdfPageRenderer::kUnknownDisplayWidth);
    };
    reader_.tool_extract = [](const QString &path, const QString &member) {
        return extract_file_with_7z_exe(path, member);
    };
    reader_.seven_zip_available = [] { return optional_readers().seven_zip; };
}

bool BenchBook::load(const QString &path, QString *error)
{
    // The window's own checks decide, so that the tool never opens what the window would not
    // (a FIFO named like a book would block the scan for ever).
    const QFileInfo info(path);
    switch (book_route(path, is_single_page_file(path))) {
    case BookRoute::ignored:
        *error = info.exists() ? QStringLiteral("not opened as a book: ") + path
                               : QStringLiteral("no such file or folder: ") + path;
        return false;
    case BookRoute::empty:
        pages_.clear();
        return true;
    case BookRoute::single_file:
    case BookRoute::folder: {
        const std::optional<PageList> listed = list_folder_pages(info.isDir() ? path : info.absolutePath());
        if (!listed) {
            *error = QStringLiteral("cannot list ") + path;
            return false;
        }
        pages_ = *listed;
        return true;
    }
    case BookRoute::container:
        break;
    }
    ArchiveLoadWorker worker(path, viewable_extensions(), 1000);
    worker.pdf_page_counter = [this](const QString &pdf_path) { return pdf_.page_count(pdf_path); };
    bool finished = false;
    QObject::connect(&worker, &ArchiveLoadWorker::finished, [&](const PageList &pages) {
        pages_ = pages;
        finished = true;
    });
    QObject::connect(&worker, &ArchiveLoadWorker::error_occurred, [error](const QString &message) {
        *error = message;
    });
    worker.run();
    return finished;
}

QString bench_field(const QString &text)
{
    QString out = text;
    out.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    return out;
}
