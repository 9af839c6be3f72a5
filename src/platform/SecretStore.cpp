#include "SecretStore.h"

#include "Log.h"

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <memory>

namespace pelu::platform {

namespace {

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// How long a keyring the bus is starting may take to come up before it counts as not there.
// libsecret would wait D-Bus's own 25 s, on the calling thread, for one that never comes up (as
// one left running for another bus in the same runtime folder never does); gnome-keyring takes
// a few tens of milliseconds.
constexpr int keyringStartMilliseconds = 3000;

// The service and account attributes, and the schema name matched with them.
SecretSchema schemaOf(const SecretItem& item) {
    SecretSchema schema{};
    schema.name = item.schema.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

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

GVariant* busCall(GDBusConnection* bus, const char* method, GVariant* arguments,
                  const char* replyType, int timeoutMilliseconds, GError** error) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, arguments,
                                       G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                       timeoutMilliseconds, nullptr, error);
}

// The keyring is on the session bus, started by the bus if need be within the wait above.
bool keyringOnBus(const char* what) {
    constexpr const char* name = "org.freedesktop.secrets";
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    gboolean running = FALSE;
    GVariant* reply = bus ? busCall(bus, "NameHasOwner", g_variant_new("(s)", name), "(b)",
                                    keyringStartMilliseconds, &error)
                          : nullptr;
    if (reply) {
        g_variant_get(reply, "(b)", &running);
        g_variant_unref(reply);
        if (!running) {
            // Answered once the keyring has its name, or with why it can't.
            reply = busCall(bus, "StartServiceByName", g_variant_new("(su)", name, 0u), "(u)",
                            keyringStartMilliseconds, &error);
            running = reply != nullptr;
            if (reply) {
                g_variant_unref(reply);
            }
        }
    }
    if (bus) {
        g_object_unref(bus);
    }
    const Error owned(error);
    if (!running) {
        qCInfo(logApp).noquote() << QString("keyring: %1: no keyring on the session bus: %2")
                                        .arg(what, owned ? owned->message : "");
    }
    return running;
}

} // namespace

std::optional<std::string> readSecret(const SecretItem& item) {
    if (!keyringOnBus("read")) {
        return std::nullopt;
    }
    const SecretSchema schema = schemaOf(item);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(&schema, nullptr, &error, "service",
                                                            item.service.c_str(), "account",
                                                            item.account.c_str(), nullptr);
    Error owned(error);
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string stored = bytes ? std::string(bytes, length) : std::string();
    secret_value_unref(value);
    return stored;
}

SecretStatus storeSecret(const SecretItem& item, std::string_view bytes) {
    if (!keyringOnBus("store")) {
        return SecretStatus::unreachable;
    }
    const SecretSchema schema = schemaOf(item);
    SecretValue* value =
        secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    GError* error = nullptr;
    // The keyring replaces an item with the same attributes and schema in this one call.
    const gboolean stored = secret_password_store_binary_sync(
        &schema, SECRET_COLLECTION_DEFAULT, item.label.c_str(), value, nullptr, &error, "service",
        item.service.c_str(), "account", item.account.c_str(), nullptr);
    secret_value_unref(value);
    Error owned(error);
    return stored ? SecretStatus::done : failure("store", owned.get(), "no reason given");
}

SecretStatus removeSecret(const SecretItem& item) {
    if (!keyringOnBus("remove")) {
        return SecretStatus::unreachable;
    }
    const SecretSchema schema = schemaOf(item);
    GError* error = nullptr;
    secret_password_clear_sync(&schema, nullptr, &error, "service", item.service.c_str(), "account",
                               item.account.c_str(), nullptr);
    if (Error cleared{error}) {
        return failure("remove", cleared.get(), "");
    }
    // An item in a locked collection is neither removed nor reported: look for what is left.
    GList* left =
        secret_password_search_sync(&schema, SECRET_SEARCH_ALL, nullptr, &error, "service",
                                    item.service.c_str(), "account", item.account.c_str(), nullptr);
    const Error searched{error};
    const bool kept = left != nullptr;
    g_list_free_full(left, g_object_unref);
    if (searched || kept) {
        return failure("remove", searched.get(), "the item is still there");
    }
    return SecretStatus::done;
}

} // namespace pelu::platform
