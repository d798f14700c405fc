#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// "clip_" + source base name + "_" + start + "s-" + end + "s_" + yyyyMMdd_hhmmss + ".mp4", the
// seconds truncated to whole numbers.
QString clip_file_name(const QString &source_path, qint64 start_ms, qint64 end_ms, const QDateTime &when);

// The ffmpeg arguments that cut [start_ms, end_ms) of `source` into `output`: a stream copy, or
// the re-encoding retry. Both paths are made absolute and prefixed "file:", so that a name that
// begins with "-" or names a protocol is read as a local file.
QStringList clip_ffmpeg_arguments(const QString &source, const QString &output, qint64 start_ms, qint64 end_ms,
                                  bool reencode);

// `ffmpeg` on the search path, else a regular executable "ffmpeg" in `program_folder`; empty
// when there is none. The current folder is never searched.
QString find_ffmpeg_in(const QString &program_folder);
