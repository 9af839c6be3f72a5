#include "platform/SecretStore.h"

#include "platform/Log.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <memory>
#include <utility>
#include <vector>

namespace pelu::platform {

namespace {

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

constexpr const char* secretsName = "org.freedesktop.secrets";

// How long a keyring the bus is starting may take to come up before it counts as not there.
// libsecret would wait D-Bus's own 25 s for one that never comes up (as one left running for
// another bus in the same runtime folder never does); gnome-keyring takes a few tens of
// milliseconds.
constexpr int keyringStartMilliseconds = 3000;

bool busOrServiceMissing(const GError& error) {
    if (error.domain == G_IO_ERROR) {
        return true; // no bus address, or no bus there
    }
    if (error.domain != G_DBUS_ERROR) {
        return false;
    }
    switch (error.code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
    default:
        return false;
    }
}

// Only the keyring's own words are logged, never what was being stored.
SecretStatus failure(const char* what, const GError* error, const char* otherwise) {
    qCWarning(logApp).noquote()
        << QString("keyring: %1 failed: %2").arg(what, error ? error->message : otherwise);
    return error && busOrServiceMissing(*error) ? SecretStatus::unreachable : SecretStatus::refused;
}

// GLib's main context runs inside Qt's event loop unless Qt runs without GLib (QT_NO_GLIB set,
// or a Qt built without it): then a timer of the application's runs it while calls are open.
class ContextPump {
public:
    static void opened() {
        ++open_;
        QCoreApplication* application = QCoreApplication::instance();
        const QAbstractEventDispatcher* loop =
            application ? QAbstractEventDispatcher::instance(application->thread()) : nullptr;
        if (!application || (loop && loop->inherits("QEventDispatcherGlib"))) {
            return;
        }
        if (!timer_) {
            timer_ = new QTimer(application);
            timer_->setInterval(10);
            QObject::connect(timer_, &QTimer::timeout, [] {
                for (int dispatched = 0;
                     dispatched < 64 && g_main_context_iteration(nullptr, FALSE); ++dispatched) {
                }
            });
        }
        timer_->start();
    }
    static void closed() {
        if (--open_ == 0 && timer_) {
            timer_->stop();
        }
    }

private:
    static inline int open_ = 0;
    static inline QPointer<QTimer> timer_;
};

// One call to the keyring, from finding the keyring on the bus to its answer. It lives on the
// heap until its last step has come back, cancelled or not, and answers only while its context
// is there.
class Call {
public:
    enum class Kind { read, store, remove };

    Call(Kind kind, const SecretItem& item, std::string bytes, QObject* context)
        : kind_(kind), item_(item), bytes_(std::move(bytes)), context_(context),
          cancellable_(g_cancellable_new()),
          schema_(secret_schema_new(item.schema.c_str(), SECRET_SCHEMA_DONT_MATCH_NAME, "service",
                                    SECRET_SCHEMA_ATTRIBUTE_STRING, "account",
                                    SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr)) {
        if (context) {
            cancelOnDestroy_ =
                QObject::connect(context, &QObject::destroyed, [cancellable = cancellable_] {
                    g_cancellable_cancel(cancellable);
                });
        }
        ContextPump::opened();
    }
    ~Call() {
        QObject::disconnect(cancelOnDestroy_);
        g_object_unref(cancellable_);
        secret_schema_unref(schema_);
        ContextPump::closed();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    SecretRead read;
    SecretDone done;

    void start() { g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &Call::onBus, this); }

private:
    const char* what() const {
        switch (kind_) {
        case Kind::read:
            return "read";
        case Kind::store:
            return "store";
        case Kind::remove:
            break;
        }
        return "remove";
    }

    // Whether the call goes on: once its context is gone, it ends here without an answer.
    bool wanted() {
        if (context_) {
            return true;
        }
        delete this;
        return false;
    }

    void answer(std::optional<std::string> bytes) {
        SecretRead reply = std::move(read);
        delete this;
        reply(std::move(bytes));
    }

    void finish(SecretStatus status) {
        SecretDone reply = std::move(done);
        delete this;
        reply(status);
    }

    void fail(SecretStatus status) {
        if (kind_ == Kind::read) {
            answer(std::nullopt);
        } else {
            finish(status);
        }
    }

    void callBus(GDBusConnection* bus, const char* method, GVariant* arguments,
                 const char* replyType, GAsyncReadyCallback next) {
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", method, arguments, G_VARIANT_TYPE(replyType),
                               G_DBUS_CALL_FLAGS_NONE, keyringStartMilliseconds, cancellable_, next,
                               this);
    }

    void notOnBus(const GError* error) {
        qCInfo(logApp).noquote() << QString("keyring: %1: no keyring on the session bus: %2")
                                        .arg(what(), error ? error->message : "");
        fail(SecretStatus::unreachable);
    }

    // The keyring is on the session bus, started by the bus if need be within the wait above.
    static void onBus(GObject*, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* raw = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &raw);
        const Error error(raw);
        if (!call->wanted()) {
            g_clear_object(&bus);
            return;
        }
        if (!bus) {
            call->notOnBus(error.get());
            return;
        }
        call->callBus(bus, "NameHasOwner", g_variant_new("(s)", secretsName), "(b)",
                      &Call::onOwnerKnown);
        g_object_unref(bus);
    }

    // The bus's answer to callBus; none once the call has ended here, for want of a context or
    // of a keyring.
    static Variant busReply(Call* call, GObject* source, GAsyncResult* result) {
        GError* raw = nullptr;
        Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        const Error error(raw);
        if (!call->wanted()) {
            return nullptr;
        }
        if (!reply) {
            call->notOnBus(error.get());
        }
        return reply;
    }

    static void onOwnerKnown(GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        const Variant reply = busReply(call, source, result);
        if (!reply) {
            return;
        }
        gboolean running = FALSE;
        g_variant_get(reply.get(), "(b)", &running);
        if (running) {
            call->reachKeyring();
            return;
        }
        // Answered once the keyring has its name, or with why it can't.
        call->callBus(G_DBUS_CONNECTION(source), "StartServiceByName",
                      g_variant_new("(su)", secretsName, 0u), "(u)", &Call::onStarted);
    }

    static void onStarted(GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        if (busReply(call, source, result)) {
            call->reachKeyring();
        }
    }

    void reachKeyring() {
        const char* service = item_.service.c_str();
        const char* account = item_.account.c_str();
        switch (kind_) {
        case Kind::read:
            secret_password_lookup(schema_, cancellable_, &Call::onLookedUp, this, "service",
                                   service, "account", account, nullptr);
            return;
        case Kind::store: {
            SecretValue* value =
                secret_value_new(bytes_.data(), static_cast<gssize>(bytes_.size()), "text/plain");
            // The keyring replaces this app's item (same attributes and schema name) in this
            // one call.
            secret_password_store_binary(schema_, SECRET_COLLECTION_DEFAULT, item_.label.c_str(),
                                         value, cancellable_, &Call::onStored, this, "service",
                                         service, "account", account, nullptr);
            secret_value_unref(value);
            return;
        }
        case Kind::remove:
            secret_password_clear(schema_, cancellable_, &Call::onCleared, this, "service", service,
                                  "account", account, nullptr);
            return;
        }
    }

    // Every item with the service and account, locked ones included; answers at `next`.
    void searchAll(GAsyncReadyCallback next) {
        secret_password_search(schema_, SECRET_SEARCH_ALL, cancellable_, next, this, "service",
                               item_.service.c_str(), "account", item_.account.c_str(), nullptr);
    }

    static void onLookedUp(GObject*, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* raw = nullptr;
        SecretValue* value = secret_password_lookup_binary_finish(result, &raw);
        const Error error(raw);
        std::optional<std::string> stored;
        if (value) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            stored = bytes ? std::string(bytes, length) : std::string();
            secret_value_unref(value);
        }
        if (call->wanted()) {
            call->answer(std::move(stored));
        }
    }

    static void onStored(GObject*, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        const bool stored = secret_password_store_finish(result, &raw);
        static_cast<Call*>(data)->changed(stored, Error(raw), "no reason given",
                                          &Call::onOthersFound);
    }

    // A store or a removal the keyring has answered: failed, or on to look at what it holds.
    void changed(bool done, Error error, const char* otherwise, GAsyncReadyCallback next) {
        if (!wanted()) {
            return;
        }
        if (!done || error) {
            finish(failure(what(), error.get(), otherwise));
            return;
        }
        searchAll(next);
    }

    // Items for the same service and account that another program (or the user by hand) made:
    // they would be read as soon as this app's own, so they go.
    static void onOthersFound(GObject*, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* raw = nullptr;
        GList* found = secret_password_search_finish(result, &raw);
        const Error error(raw);
        std::vector<::SecretItem*> others;
        for (GList* each = found; each; each = each->next) {
            if (!SECRET_IS_ITEM(each->data)) {
                continue;
            }
            GHashTable* attributes =
                secret_retrievable_get_attributes(SECRET_RETRIEVABLE(each->data));
            const auto* schema =
                static_cast<const char*>(g_hash_table_lookup(attributes, "xdg:schema"));
            if (!schema || call->item_.schema != schema) {
                others.push_back(static_cast<::SecretItem*>(g_object_ref(each->data)));
            }
            g_hash_table_unref(attributes);
        }
        g_list_free_full(found, g_object_unref);
        if (!call->wanted()) {
            for (::SecretItem* other : others) {
                g_object_unref(other);
            }
            return;
        }
        if (error) {
            qCWarning(logApp).noquote()
                << QString("keyring: store: other items not looked for: %1").arg(error->message);
        }
        if (others.empty()) {
            call->finish(SecretStatus::done);
            return;
        }
        call->deleting_ = static_cast<int>(others.size());
        for (::SecretItem* other : others) {
            secret_item_delete(other, call->cancellable_, &Call::onOtherDeleted, call);
            g_object_unref(other);
        }
    }

    static void onOtherDeleted(GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* raw = nullptr;
        const bool deleted =
            secret_item_delete_finish(reinterpret_cast<::SecretItem*>(source), result, &raw);
        const Error error(raw);
        if (!deleted) {
            // The new key is stored all the same; the other item may still be read first.
            qCWarning(logApp).noquote() << QString("keyring: store: another item kept: %1")
                                               .arg(error ? error->message : "");
        }
        if (--call->deleting_ > 0 || !call->wanted()) {
            return;
        }
        call->finish(SecretStatus::done);
    }

    static void onCleared(GObject*, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        secret_password_clear_finish(result, &raw);
        // An item in a locked collection is neither removed nor reported: look for what is left.
        static_cast<Call*>(data)->changed(true, Error(raw), "", &Call::onLeftFound);
    }

    static void onLeftFound(GObject*, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* raw = nullptr;
        GList* left = secret_password_search_finish(result, &raw);
        const Error error(raw);
        const bool kept = left != nullptr;
        g_list_free_full(left, g_object_unref);
        if (!call->wanted()) {
            return;
        }
        if (error || kept) {
            call->finish(failure("remove", error.get(), "the item is still there"));
            return;
        }
        call->finish(SecretStatus::done);
    }

    Kind kind_;
    SecretItem item_;
    std::string bytes_;
    QPointer<QObject> context_;
    GCancellable* cancellable_;
    SecretSchema* schema_;
    QMetaObject::Connection cancelOnDestroy_;
    int deleting_ = 0;
};

void startCall(Call::Kind kind, const SecretItem& item, std::string bytes, QObject* context,
               SecretRead read, SecretDone done) {
    auto* call = new Call(kind, item, std::move(bytes), context);
    call->read = std::move(read);
    call->done = std::move(done);
    call->start();
}

} // namespace

void readSecret(const SecretItem& item, QObject* context, SecretRead done) {
    startCall(Call::Kind::read, item, {}, context, std::move(done), {});
}

void storeSecret(const SecretItem& item, std::string bytes, QObject* context, SecretDone done) {
    startCall(Call::Kind::store, item, std::move(bytes), context, {}, std::move(done));
}

void removeSecret(const SecretItem& item, QObject* context, SecretDone done) {
    startCall(Call::Kind::remove, item, {}, context, {}, std::move(done));
}

} // namespace pelu::platform
