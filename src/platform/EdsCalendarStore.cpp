// The user's calendars and task lists through libecal.
// clang-format off
// GLib's headers use `signals` as a name, which Qt's headers define away: they come first.
#include <libecal/libecal.h>
// clang-format on
#include "platform/EdsCalendarStore.h"

#include "platform/Background.h"
#include "platform/Log.h"

#include <QTimeZone>
#include <future>
#include <memory>
#include <utility>

namespace pelu::platform {
namespace {

// How long connecting to a source waits for its backend to come online. A local source never
// reports that, so the whole wait is spent on every connection: a short one, for all sources
// at once.
constexpr guint32 connectWaitSeconds = 1;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T> using Ref = std::unique_ptr<T, ObjectUnref>;

struct SourcesFree {
    void operator()(GList* sources) const { g_list_free_full(sources, g_object_unref); }
};
using Sources = std::unique_ptr<GList, SourcesFree>;

// The message of a failed call without the bus's error name in front. Frees the error.
std::string takeMessage(GError* error) {
    if (!error) {
        return "unknown error";
    }
    g_dbus_error_strip_remote_error(error);
    std::string message = error->message;
    g_error_free(error);
    return message;
}

// A main context of the worker thread's own while it works: the registry and the clients queue
// their signals on the context they were made on, and none of that may reach the main thread.
class ThreadContext {
public:
    ThreadContext() : context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
    }
    ~ThreadContext() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

private:
    GMainContext* context_;
};

// The user's time zone as libical knows it (not owned), or none when it doesn't know it.
ICalTimezone* knownUserZone() {
    return i_cal_timezone_get_builtin_timezone(QTimeZone::systemTimeZoneId().constData());
}

// The user's time zone, or UTC when libical doesn't know it.
ICalTimezone* userZone() {
    ICalTimezone* zone = knownUserZone();
    return zone ? zone : i_cal_timezone_get_utc_timezone();
}

// The time for the store's queries: UTC, as iCalendar writes it.
std::string queryTime(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toStdString();
}

// Runs `work` on the application's pool and hands its result to `deliver` on the main thread.
// Nothing is delivered once the application quits.
template <class Work, class Deliver> void offMainThread(Work work, Deliver deliver) {
    Background::run([work = std::move(work), deliver = std::move(deliver)]() mutable {
        auto result = work();
        Background::post([deliver = std::move(deliver), result = std::move(result)]() mutable {
            deliver(std::move(result));
        });
    });
}

struct Registry {
    Ref<ESourceRegistry> registry;
    std::optional<StoreFailure> failure;
};

Registry openRegistry() {
    GError* error = nullptr;
    Ref<ESourceRegistry> registry(e_source_registry_new_sync(nullptr, &error));
    if (!registry) {
        return {nullptr, StoreFailure{StoreFailure::Kind::failed, takeMessage(error)}};
    }
    // With no registry service on the bus the registry still comes up, empty; a running one
    // always lists its built-in sources.
    if (!Sources(e_source_registry_list_sources(registry.get(), nullptr))) {
        return {nullptr, StoreFailure{StoreFailure::Kind::missing, {}}};
    }
    return {std::move(registry), std::nullopt};
}

struct Connection {
    Ref<ECalClient> client;
    std::string error; // why there is no client
};

Connection connect(ESource* source, ECalClientSourceType type) {
    GError* error = nullptr;
    EClient* client = e_cal_client_connect_sync(source, type, connectWaitSeconds, nullptr, &error);
    if (!client) {
        return {nullptr, takeMessage(error)};
    }
    // Floating times and all-day dates are the user's.
    e_cal_client_set_default_timezone(E_CAL_CLIENT(client), userZone());
    return {Ref<ECalClient>(E_CAL_CLIENT(client)), {}};
}

// What reading one source gave: its items, or why it could not be read.
template <class Item> struct Reading {
    std::vector<Item> items;
    std::optional<std::string> error;
};

// Connects to every enabled source with the extension, all at once, and reads each connected
// one with `read`. The readings come in the registry's order.
template <class Item, class Read>
std::vector<Reading<Item>> readEnabledSources(ESourceRegistry* registry, const char* extension,
                                              ECalClientSourceType type, const Read& read) {
    const Sources sources(e_source_registry_list_enabled(registry, extension));
    std::vector<std::future<Reading<Item>>> pending;
    for (GList* each = sources.get(); each; each = each->next) {
        ESource* source = E_SOURCE(each->data);
        pending.push_back(std::async(std::launch::async, [source, type, &read] {
            const ThreadContext context;
            const Connection connection = connect(source, type);
            Reading<Item> reading = connection.client ? read(connection.client.get())
                                                      : Reading<Item>{{}, connection.error};
            if (reading.error) {
                qCWarning(logActions).noquote()
                    << "calendar source" << e_source_get_uid(source)
                    << "could not be read:" << QString::fromStdString(*reading.error);
            }
            return reading;
        }));
    }
    std::vector<Reading<Item>> readings;
    for (auto& reading : pending) {
        readings.push_back(reading.get());
    }
    return readings;
}

// Everything the sources gave, in order. When there were sources and none could be read, the
// store counts as out of reach.
template <class Item>
std::optional<StoreFailure> gather(std::vector<Reading<Item>> readings, std::vector<Item>& into) {
    std::optional<std::string> firstError;
    bool anyRead = readings.empty();
    for (Reading<Item>& reading : readings) {
        if (reading.error) {
            firstError = firstError ? firstError : reading.error;
            continue;
        }
        anyRead = true;
        std::move(reading.items.begin(), reading.items.end(), std::back_inserter(into));
    }
    if (!anyRead) {
        return StoreFailure{StoreFailure::Kind::failed, *firstError};
    }
    return std::nullopt;
}

// Reads every enabled source with the extension on a worker thread, and answers on the main
// thread with everything read.
template <class Item, class Read, class Done>
void readEverySource(const char* extension, ECalClientSourceType type, Read read, Done done) {
    struct Answer {
        std::optional<StoreFailure> failure;
        std::vector<Item> items;
    };
    offMainThread(
        [extension, type, read = std::move(read)] {
            const ThreadContext context;
            Answer answer;
            const Registry opened = openRegistry();
            answer.failure = opened.failure;
            if (!opened.failure) {
                answer.failure =
                    gather(readEnabledSources<Item>(opened.registry.get(), extension, type, read),
                           answer.items);
            }
            return answer;
        },
        [done = std::move(done)](Answer answer) {
            done(std::move(answer.failure), std::move(answer.items));
        });
}

// An instance's time as the local time it names. All-day instances carry a date alone, which
// is the user's midnight.
QDateTime localTime(const ICalTime* time) {
    if (i_cal_time_is_date(time)) {
        return QDateTime(
            QDate(i_cal_time_get_year(time), i_cal_time_get_month(time), i_cal_time_get_day(time)),
            QTime(0, 0));
    }
    time_t seconds = 0;
    if (i_cal_time_is_utc(time) || i_cal_time_get_tzid(time)) {
        Ref<ICalTime> utc(i_cal_time_convert_to_zone(time, i_cal_timezone_get_utc_timezone()));
        seconds = i_cal_time_as_timet(utc.get());
    } else {
        seconds = i_cal_time_as_timet_with_zone(time, userZone()); // floating
    }
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
}

// The instances asked for, and the span they are to overlap.
struct Instances {
    QDateTime from, to;
    std::vector<CalendarEvent> events;
};

gboolean collectInstance(ICalComponent* event, ICalTime* start, ICalTime* end, gpointer data,
                         GCancellable*, GError**) {
    auto* instances = static_cast<Instances*>(data);
    const QDateTime startsAt = localTime(start), endsAt = localTime(end);
    const bool overlaps =
        startsAt < instances->to &&
        (endsAt > instances->from || (endsAt <= startsAt && startsAt >= instances->from));
    if (overlaps) {
        const char* summary = i_cal_component_get_summary(event);
        instances->events.push_back(
            {summary ? summary : "", startsAt, static_cast<bool>(i_cal_time_is_date(start))});
    }
    return TRUE;
}

// The store picks an event by its real times but then matches its occurrences against the span
// by their wall-clock times, whatever their zone: an event in another zone can be lost or wrongly
// kept. The occurrences are asked for over a span wider by more than any two zones differ, and
// matched here.
Reading<CalendarEvent> eventsOf(ECalClient* client, const QDateTime& from, const QDateTime& to) {
    constexpr qint64 margin = 2 * 24 * 60 * 60;
    Instances instances{from, to, {}};
    e_cal_client_generate_instances_sync(client, from.toSecsSinceEpoch() - margin,
                                         to.toSecsSinceEpoch() + margin, nullptr, collectInstance,
                                         &instances);
    return {std::move(instances.events), std::nullopt};
}

Reading<std::string> titlesDueBefore(ECalClient* client, const QDateTime& before) {
    const std::string query = "(and (due-in-time-range? (make-time \"19700101T000000Z\") "
                              "(make-time \"" +
                              queryTime(before) + "\")) (not (is-completed?)))";
    GSList* tasks = nullptr;
    GError* error = nullptr;
    if (!e_cal_client_get_object_list_as_comps_sync(client, query.c_str(), &tasks, nullptr,
                                                    &error)) {
        return {{}, takeMessage(error)};
    }
    Reading<std::string> reading;
    for (GSList* each = tasks; each; each = each->next) {
        ICalComponent* task = e_cal_component_get_icalcomponent(E_CAL_COMPONENT(each->data));
        const char* summary = i_cal_component_get_summary(task);
        reading.items.emplace_back(summary ? summary : "");
    }
    e_client_util_free_object_slist(tasks);
    return reading;
}

// A wall-clock time in the user's zone as iCalendar writes it, with the zone's name; in UTC
// when libical doesn't know the zone.
Ref<ICalTime> wallTime(const QDateTime& local) {
    ICalTimezone* zone = knownUserZone();
    if (!zone) {
        return Ref<ICalTime>(i_cal_time_new_from_timet_with_zone(
            local.toSecsSinceEpoch(), FALSE, i_cal_timezone_get_utc_timezone()));
    }
    const QString text = local.toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    Ref<ICalTime> time(i_cal_time_new_from_string(text.toUtf8().constData()));
    i_cal_time_set_timezone(time.get(), zone);
    return time;
}

std::optional<StoreFailure> saveTask(const NewTask& task) {
    const ThreadContext context;
    const Registry opened = openRegistry();
    if (opened.failure) {
        return opened.failure;
    }
    const Ref<ESource> list(e_source_registry_ref_default_task_list(opened.registry.get()));
    const Connection connection = connect(list.get(), E_CAL_CLIENT_SOURCE_TYPE_TASKS);
    if (!connection.client) {
        return StoreFailure{StoreFailure::Kind::failed, connection.error};
    }
    ECalClient* client = connection.client.get();
    GError* error = nullptr;

    Ref<ECalComponent> todo(e_cal_component_new_from_icalcomponent(i_cal_component_new_vtodo()));
    ICalComponent* body = e_cal_component_get_icalcomponent(todo.get());
    i_cal_component_set_summary(body, task.title.c_str());
    if (task.due) {
        const Ref<ICalTime> due = wallTime(*task.due);
        if (!i_cal_time_is_utc(due.get()) &&
            !e_cal_client_add_timezone_sync(client, knownUserZone(), nullptr, &error)) {
            return StoreFailure{StoreFailure::Kind::notSaved, takeMessage(error)};
        }
        i_cal_component_set_due(body, due.get());
    }
    if (task.alarm) {
        ECalComponentAlarm* alarm = e_cal_component_alarm_new();
        e_cal_component_alarm_set_action(alarm, E_CAL_COMPONENT_ALARM_DISPLAY);
        e_cal_component_alarm_take_description(
            alarm, e_cal_component_text_new(task.title.c_str(), nullptr));
        const Ref<ICalTime> at(i_cal_time_new_from_timet_with_zone(
            task.alarm->toSecsSinceEpoch(), FALSE, i_cal_timezone_get_utc_timezone()));
        e_cal_component_alarm_take_trigger(alarm,
                                           e_cal_component_alarm_trigger_new_absolute(at.get()));
        e_cal_component_add_alarm(todo.get(), alarm);
        e_cal_component_alarm_free(alarm);
    }
    gchar* uid = nullptr;
    if (!e_cal_client_create_object_sync(client, body, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr,
                                         &error)) {
        return StoreFailure{StoreFailure::Kind::notSaved, takeMessage(error)};
    }
    g_free(uid);
    return std::nullopt;
}

} // namespace

void EdsCalendarStore::addTask(NewTask task, Saved done) {
    offMainThread([task = std::move(task)] { return saveTask(task); }, std::move(done));
}

void EdsCalendarStore::eventsBetween(QDateTime from, QDateTime to, Events done) {
    readEverySource<CalendarEvent>(
        E_SOURCE_EXTENSION_CALENDAR, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
        [from, to](ECalClient* client) { return eventsOf(client, from, to); }, std::move(done));
}

void EdsCalendarStore::tasksDueBefore(QDateTime before, Titles done) {
    readEverySource<std::string>(
        E_SOURCE_EXTENSION_TASK_LIST, E_CAL_CLIENT_SOURCE_TYPE_TASKS,
        [before](ECalClient* client) { return titlesDueBefore(client, before); }, std::move(done));
}

} // namespace pelu::platform
