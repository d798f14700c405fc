/*
 * Sorts files into kinds by the text after the last dot of their name, looked up in fixed
 * lower-case sets. The sets are built on first use and shared by reference afterwards. Only the
 * single-page test looks at the disk.
 */
#include "core/file_kinds.h"

#include <QFileInfo>

const QSet<QString> &viewable_extensions()
{
    static const QSet<QString> exts = {
        QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),  QStringLiteral(".gif"),
        QStringLiteral(".bmp"), QStringLiteral(".webp"), QStringLiteral(".tiff"), QStringLiteral(".avif"),
        QStringLiteral(".mp4"), QStringLiteral(".m4v"),  QStringLiteral(".mov"),  QStringLiteral(".avi"),
        QStringLiteral(".mkv"), QStringLiteral(".webm"), QStringLiteral(".txt"),  QStringLiteral(".md")};
    return exts;
}

const QSet<QString> &container_extensions()
{
    static const QSet<QString> exts = {QStringLiteral(".zip"), QStringLiteral(".cbz"), QStringLiteral(".rar"),
                                       QStringLiteral(".cbr"), QStringLiteral(".7z"),  QStringLiteral(".cb7"),
                                       QStringLiteral(".pdf"), QStringLiteral(".epub")};
    return exts;
}

const QSet<QString> &video_extensions()
{
    static const QSet<QString> exts = {QStringLiteral(".mp4"), QStringLiteral(".m4v"), QStringLiteral(".mov"),
                                       QStringLiteral(".avi"), QStringLiteral(".mkv"), QStringLiteral(".webm")};
    return exts;
}

QString lower_extension(const QString &path)
{
    // Taking the file name first keeps a dot in a folder name from counting: "a.b/c" has no
    // extension.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Just the last dot counts, so "x.tar.gz" gives ".gz", and a file named ".jpg" gives ".jpg".
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool is_video_name(const QString &name)
{
    return video_extensions().contains(lower_extension(name));
}

bool is_single_page_file(const QString &path)
{
    const QFileInfo info(path);
    // A folder named "x.jpg" fails isFile() and is not a page.
    return info.isFile() && viewable_extensions().contains(lower_extension(path));
}
