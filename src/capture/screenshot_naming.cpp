/*
 * Turns a book path, page index and time into a screenshot's file name, then finds a free path for
 * a name in a folder. Nothing is reserved on disk, so a path is free only at the moment it was
 * checked.
 */
#include "capture/screenshot_naming.h"

#include <QDir>
#include <QFileInfo>

QString screenshot_book_name(const QString &target_path)
{
    QString path = target_path;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path.isEmpty())
        return QStringLiteral("canvas");
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Dots that lead the name belong to it.
    qsizetype leading = 0;
    while (leading < name.size() && name[leading] == u'.')
        ++leading;
    // "vol.1.cbz" becomes "vol.1", while ".hidden" stays whole: its only dot, at 0, lies before
    // `leading`, which is 1.
    if (dot >= leading && dot > 0)
        name.truncate(dot);
    return name;
}

QString screenshot_file_name(const QString &prefix, const QString &target_path, int index, const QDateTime &when,
                             const QString &format)
{
    return prefix + u'_' + screenshot_book_name(target_path) + QStringLiteral("_page") + QString::number(index + 1)
           + u'_' + when.toString(QStringLiteral("yyyyMMdd_hhmmsszzz")) + u'.' + format.toLower();
}

QString unused_screenshot_path(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    QString path = dir.filePath(name);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    // exists() follows links and is false for a dangling one, so isSymLink() keeps that name taken
    // too.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = dir.filePath(stem + u'_' + QString::number(n) + extension);
    return path;
}

QString screenshot_writer_format(const QString &format)
{
    // The match is case-sensitive; other strings pass through unchanged.
    return format == QLatin1String("JPG") ? QStringLiteral("JPEG") : format;
}

bool ensure_screenshot_folder(const QString &folder_setting)
{
    if (folder_setting.isEmpty())
        return false;
    if (!QFileInfo::exists(folder_setting))
        QDir().mkpath(folder_setting);
    // Checking again, not mkpath's result, decides success.
    return QFileInfo::exists(folder_setting);
}
