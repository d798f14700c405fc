/*
 * Prepares a clip export without running it: the file name, the ffmpeg argument list, the program
 * to start and the folder to write to. The functions share no state and can be called in any
 * order. Only `clip_folder` may change the disk, by creating the folder.
 */
#include "capture/clip_export.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString local_file_argument(const QString &path)
{
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}
}  // namespace

QString clip_file_name(const QString &source_path, qint64 start_ms, qint64 end_ms, const QDateTime &when)
{
    const QString name = QFileInfo(source_path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last extension goes: "a.b.mkv" gives "a.b". A dot at position 0 is kept, so ".mkv"
    // does not end up as an empty base.
    const QString base = dot > 0 ? name.left(dot) : name;
    const double start_s = start_ms / 1000.0;
    const double end_s = start_s + (end_ms - start_ms) / 1000.0;
    // The arguments are filled in by one call, so a "%2" inside the source name stays as text;
    // chained `arg` calls would replace it. A clip from 61500 to 65250 ms reads "61s-65s".
    return QStringLiteral("clip_%1_%2s-%3s_%4.mp4")
        .arg(base, QString::number(qint64(start_s)), QString::number(qint64(end_s)),
             when.toString(QStringLiteral("yyyyMMdd_hhmmss")));
}

QStringList clip_ffmpeg_arguments(const QString &source, const QString &output, qint64 start_ms, qint64 end_ms,
                                  bool reencode)
{
    const QString s = QString::number(start_ms / 1000.0, 'f', 3);
    // "-t" takes a duration, not an end time: 1500 to 4000 ms gives "-ss 1.500" and "-t 2.500".
    const QString d = QString::number((end_ms - start_ms) / 1000.0, 'f', 3);
    // "-ss" stands before "-i", so ffmpeg seeks in the input instead of decoding and discarding
    // everything up to the start.
    QStringList args{QStringLiteral("-ss"), s, QStringLiteral("-i"), local_file_argument(source),
                     QStringLiteral("-t"),  d};
    // A stream copy is quick but can't start at just any frame, since it depends on key frames;
    // encoding anew can.
    if (reencode)
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-c:a") << QStringLiteral("aac");
    else
        args << QStringLiteral("-c") << QStringLiteral("copy");
    // "-y" overwrites an existing output without asking; otherwise ffmpeg would put a question to
    // the user. The output must come last, as ffmpeg applies the options before it to that file.
    args << QStringLiteral("-y") << local_file_argument(output);
    return args;
}

FfmpegLookup look_up_ffmpeg(const QString &program_folder)
{
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!on_path.isEmpty())
        return {on_path, {}};
    if (program_folder.isEmpty())
        return {};
    const QFileInfo beside(QDir(program_folder).filePath(QStringLiteral("ffmpeg")));
    if (!beside.isFile())
        return {};
    // The file is reported in the second field with `program` left empty, so a caller can tell
    // "found but not runnable" from "not found".
    if (!beside.isExecutable())
        return {{}, beside.absoluteFilePath()};
    return {beside.absoluteFilePath(), {}};
}

QString find_ffmpeg_in(const QString &program_folder)
{
    return look_up_ffmpeg(program_folder).program;
}

QString clip_folder(const QString &folder_setting, const QString &fallback)
{
    // mkpath succeeds for a folder already there and fails where a file stands in the way.
    if (!folder_setting.isEmpty() && QDir().mkpath(folder_setting) && QFileInfo(folder_setting).isDir())
        return folder_setting;
    return fallback;
}
