/*
 * Turns video times in milliseconds into clock text and holds seek targets within the video.
 */
#include "core/video_time.h"

#include <algorithm>

namespace {
QString mm_ss(qint64 ms)
{
    // The division drops the part second: 65,999 ms gives 65 s and so "01:05".
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
}  // namespace

QString format_video_time(qint64 position_ms, qint64 duration_ms)
{
    return mm_ss(position_ms) + QStringLiteral(" / ") + mm_ss(duration_ms);
}

qint64 video_seek_target(qint64 position_ms, qint64 duration_ms, qint64 delta_ms)
{
    const qint64 target = std::max<qint64>(0, position_ms + delta_ms);
    return duration_ms > 0 ? std::min(target, duration_ms) : target;
}
