#pragma once

#include <QString>

// "mm:ss / mm:ss" for a video position and duration in milliseconds; negative times count as 0
// and minutes keep counting past 99.
QString format_video_time(qint64 position_ms, qint64 duration_ms);
