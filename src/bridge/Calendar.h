#pragma once

#include "bridge/Time.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <optional>
#include <string>

namespace pelu::bridge {

// The user's calendar: the time zone that decides day boundaries and the locale that writes
// times and weekday names. Code that needs "now" takes it as an argument; this never reads
// the clock.
struct Calendar {
    QTimeZone timeZone;
    QLocale locale;

    // The system's time zone (TZ included) and locale.
    static Calendar current() { return {QTimeZone::systemTimeZone(), QLocale::system()}; }

    QDateTime local(TimePoint time) const {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(ms.count(), timeZone);
    }
    QDate day(TimePoint time) const { return local(time).date(); }
    // A time of day without a date, in the locale's short style ("3:45 PM").
    QString shortTime(TimePoint time) const {
        return locale.toString(local(time).time(), QLocale::ShortFormat);
    }

    // The moment the clock shows hour:minute:00 on that day. A time that a daylight-saving
    // change skips moves on to the first moment after the gap; a time shown twice is taken at
    // its first occurrence. Absent only for an invalid day or time.
    std::optional<TimePoint> at(QDate day, int hour, int minute) const;

    // The day of a moment as "2026-3-7": year, month and day without leading zeros.
    std::string dayKey(TimePoint time) const;
};

} // namespace pelu::bridge
