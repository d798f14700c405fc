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

// What the lookup of `ffmpeg` found.
struct FfmpegLookup {
    // The executable to run; empty when there is none.
    QString program;
    // A regular file "ffmpeg" in the program folder that may not be run (no execute bit), when
    // nothing was found to run. It is left as it is: the program adds no execute bit.
    QString not_executable;
};

// `ffmpeg` on the search path, else a regular executable "ffmpeg" in `program_folder`. The
// current folder is never searched.
FfmpegLookup look_up_ffmpeg(const QString &program_folder);
// The program of look_up_ffmpeg: empty when there is none to run.
QString find_ffmpeg_in(const QString &program_folder);

// The folder a clip is written into: `folder_setting`, made with its missing parents; `fallback`
// when it cannot be a folder (an empty text, a file standing there or on its way, no right to
// make it).
QString clip_folder(const QString &folder_setting, const QString &fallback);
