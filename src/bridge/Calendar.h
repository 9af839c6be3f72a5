#pragma once

#include "Time.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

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
};

} // namespace pelu::bridge
