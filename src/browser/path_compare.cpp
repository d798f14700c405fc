/*
 * Resolves, compares and rewrites paths as lists of components. `resolved_path` asks the file
 * system, while the other functions work on text alone, so their answers are right only for paths
 * that were resolved first. For a move, the source has to be resolved before it leaves its place,
 * since its links can't be followed there afterwards.
 */
#include "browser/path_compare.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// Empty parts are skipped, so "/" gives an empty list, which is why it counts as an ancestor of
// every path.
QStringList components(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString join_path(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

QString resolved_path(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // The canonical path is empty when nothing exists there, dangling links included; the code
    // below then handles the missing part.
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    if (absolute == QLatin1String("/"))
        return absolute;
    const QFileInfo info(absolute);
    // Resolves the folder above and appends the last name, climbing until something exists or the
    // root ends the recursion. If "/books" links to "/mnt/b" and holds no "new", "/books/new/x"
    // becomes "/mnt/b/new/x".
    return join_path(resolved_path(info.path()), info.fileName());
}

QString normcase_path_for_compare(const QString &path)
{
    return path;
}

bool path_is_within(const QString &path, const QString &ancestor)
{
    const QStringList inner = components(path);
    const QStringList outer = components(ancestor);
    if (outer.size() > inner.size())
        return false;
    for (qsizetype i = 0; i < outer.size(); ++i) {
        if (inner[i] != outer[i])
            return false;
    }
    return true;
}

std::optional<QString> rebase_path_after_move(const QString &resolved, const QString &src_real, const QString &dest)
{
    if (resolved.isEmpty() || src_real.isEmpty() || !path_is_within(resolved, src_real))
        return std::nullopt;
    // The shared components are cut off and the rest is hung below `dest`: "/a/b/c" after "/a/b"
    // moved to "/x/y" leaves "c" and gives "/x/y/c". Equal paths leave nothing, so `dest` is
    // returned unchanged.
    const QStringList below = components(resolved).mid(components(src_real).size());
    QString result = dest;
    for (const QString &part : below)
        result = join_path(result, part);
    return result;
}
