// RAR members through the built-in RAR library, the unrar gate and the PDF cache: thin window
// operations over RarMemberCache, UnrarTool and PdfPageRenderer.
#include "app/manga_viewer.h"

#include "containers/unrar_tool.h"

#include <QMessageBox>

// Looks for the tool afresh on each call and returns true only after its path has been passed to
// UnrarTool. On false the user has already seen the message, so a caller needs no warning of its
// own.
bool MangaViewer::ensure_unrar_installed()
{
    const QString folder = UnrarTool::program_folder();
    const QString found = UnrarTool::find(folder);
    if (!found.isEmpty()) {
        UnrarTool::set_tool_path(found);
        return true;
    }
    QMessageBox box(QMessageBox::Warning, UnrarTool::missing_title(current_lang),
                    UnrarTool::missing_text(current_lang, folder), QMessageBox::Ok, this);
    // exec() blocks until the box is closed, so the caller gets its false only after that.
    box.exec();
    return false;
}

QByteArray MangaViewer::_extract_rar_bytes_via_dll(const QString &rar_path, const QString &target_name,
                                                   int member_index)
{
    // The cache belongs to the book, so the window keeps no bytes and passes the result on
    // unchanged.
    return _book.rar_members()._extract_rar_bytes_via_dll(rar_path, target_name, member_index);
}

QByteArray MangaViewer::_extract_nested_rar_bytes_via_dll(const std::shared_ptr<const QByteArray> &raw_data,
                                                          const QString &ipath, int member_index)
{
    return _book.rar_members()._extract_nested_rar_bytes_via_dll(raw_data, ipath, member_index);
}

void MangaViewer::clear_pdf_cache()
{
    _book.clear_pdf_cache();
}
