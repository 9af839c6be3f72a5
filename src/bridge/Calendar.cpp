#include "bridge/Calendar.h"

#include <algorithm>
#include <set>

namespace pelu::bridge {

namespace {
constexpr qint64 dayMs = 24LL * 3600 * 1000;

TimePoint fromMs(qint64 ms) {
    return TimePoint(std::chrono::milliseconds(ms));
}
} // namespace

std::optional<TimePoint> Calendar::at(QDate day, int hour, int minute) const {
    const QTime time(hour, minute);
    if (!day.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // The wall-clock time read as if it were UTC; each offset the zone uses around it gives a
    // candidate moment, which counts only if the zone really has that offset then.
    const qint64 wall = QDateTime(day, time, QTimeZone::utc()).toMSecsSinceEpoch();
    auto offsetAt = [&](qint64 utcMs) {
        return timeZone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc()));
    };
    const int before = offsetAt(wall - dayMs);
    std::set<int> offsets{before, offsetAt(wall), offsetAt(wall + dayMs)};
    std::optional<qint64> first;
    for (int offset : offsets) {
        const qint64 candidate = wall - qint64(offset) * 1000;
        if (offsetAt(candidate) == offset && (!first || candidate < *first)) {
            first = candidate;
        }
    }
    if (first) {
        return fromMs(*first);
    }
    // Skipped by a change of offset: the gap ends at the transition just before the moment the
    // earlier offset would give.
    const qint64 pastGap = wall - qint64(before) * 1000;
    QTimeZone::OffsetData transition =
        timeZone.previousTransition(QDateTime::fromMSecsSinceEpoch(pastGap, QTimeZone::utc()));
    if (!transition.atUtc.isValid()) {
        return fromMs(pastGap);
    }
    return fromMs(transition.atUtc.toMSecsSinceEpoch());
}

std::string Calendar::dayKey(TimePoint time) const {
    const QDate date = day(time);
    return std::to_string(date.year()) + "-" + std::to_string(date.month()) + "-" +
           std::to_string(date.day());
}

} // namespace pelu::bridge
