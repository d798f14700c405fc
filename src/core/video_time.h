#pragma once

#include <QString>

// "mm:ss / mm:ss" for a video position and duration in milliseconds; negative times count as 0
// and minutes keep counting past 99.
QString format_video_time(qint64 position_ms, qint64 duration_ms);

// Where a seek by `delta_ms` from `position_ms` lands: never before 0, and never past the
// duration once it is known (a duration of 0 or less is not known yet, so the seek is not held).
qint64 video_seek_target(qint64 position_ms, qint64 duration_ms, qint64 delta_ms);
