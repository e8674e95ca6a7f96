#include "keychain/keychain.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace orvel::platform {

// libsecret's secret value is a boxed type of its own, with its own count.
template <>
struct GlibOwnership<SecretValue> {
    static void release(SecretValue* value) { secret_value_unref(value); }
};

namespace {

// The app's own item schema. Its name keeps our items apart from every other
// program's in the same keychain, and libsecret stores it as the attribute
// "xdg:schema", which every search below matches on.
const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        .name = "ai.orvel.desktop.ApiKey",
        .flags = SECRET_SCHEMA_NONE,
        .attributes = {{.name = "id", .type = SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {.name = "label", .type = SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {.name = "provider", .type = SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {.name = "keyPreview", .type = SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {.name = "baseUrl", .type = SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {.name = "createdAt", .type = SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {.name = nullptr, .type = SECRET_SCHEMA_ATTRIBUTE_STRING}},
        .reserved = 0,
        .reserved1 = nullptr,
        .reserved2 = nullptr,
        .reserved3 = nullptr,
        .reserved4 = nullptr,
        .reserved5 = nullptr,
        .reserved6 = nullptr,
        .reserved7 = nullptr,
    };
    return &schema;
}

// The table borrows `values`' texts, which must outlive it.
GlibHandle<GHashTable> attributes_of(
    const std::vector<std::pair<const char*, const std::string*>>& values) {
    GlibHandle<GHashTable> table(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto& [name, value] : values) {
        g_hash_table_insert(table.get(), const_cast<char*>(name),  // NOLINT: GLib takes no const
                            const_cast<char*>(value->c_str()));    // NOLINT
    }
    return table;
}

std::optional<std::string> attribute(GHashTable* attributes, const char* name) {
    const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

vault::KeyRecord record_of(SecretItem* item) {
    const GlibHandle<GHashTable> attributes(secret_item_get_attributes(item));
    return vault::KeyRecord{.id = attribute(attributes.get(), "id").value_or(""),
                            .label = attribute(attributes.get(), "label").value_or(""),
                            .provider = attribute(attributes.get(), "provider").value_or(""),
                            .key_preview = attribute(attributes.get(), "keyPreview").value_or(""),
                            .base_url = attribute(attributes.get(), "baseUrl"),
                            .created_at = attribute(attributes.get(), "createdAt").value_or("")};
}

Result<ObjectList> search(SecretService* service, GHashTable* attributes, SecretSearchFlags flags) {
    GError* raw_error = nullptr;
    ObjectList items(
        secret_service_search_sync(service, key_schema(), attributes, flags, nullptr, &raw_error));
    const GlibHandle<GError> error(raw_error);
    if (error) {
        return make_error(keychain_failure_text("search its keys", error.get()));
    }
    return items;
}

// A read unlocks the item if it must (the keychain may ask the user) and
// brings its secret along.
constexpr auto unlock_and_load =
    static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);

// The first item a read found, as a stored key, or nothing when it found none.
Result<std::optional<vault::StoredKey>> stored_key_of(GList* items, const std::string& id) {
    if (items == nullptr) {
        return std::optional<vault::StoredKey>{};
    }
    auto* item = SECRET_ITEM(items->data);
    const GlibHandle<SecretValue> secret(secret_item_get_secret(item));
    if (!secret) {
        return make_error("the system keychain did not unlock the key " + id);
    }
    const char* key = secret_value_get_text(secret.get());
    if (key == nullptr) {
        return make_error("the system keychain holds no text for the key " + id);
    }
    return std::optional<vault::StoredKey>(vault::StoredKey{.record = record_of(item), .key = key});
}

bool is_remote_error(const GError* error, std::string_view name) {
    const GlibText remote(g_dbus_error_get_remote_error(error));
    return remote && name == remote.get();
}

// What the user reads for the failures that have a remedy on their side; the
// keychain daemon sends some as libsecret's own errors and some as plain
// D-Bus errors, depending on its version, so both forms are matched.
std::optional<std::string_view> remedy_for(const GError* error) {
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
        is_remote_error(error, "org.freedesktop.Secret.Error.NoSuchObject")) {
        return "The system keychain has no login collection: create or unlock it in your "
               "desktop's password manager";
    }
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
        is_remote_error(error, "org.freedesktop.Secret.Error.IsLocked")) {
        return "The system keychain is locked: unlock it in your desktop's password manager, "
               "then try again";
    }
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
        return "No system keychain is running: start your desktop's password manager, or "
               "install one that offers the Secret Service";
    }
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        return "The system keychain did not answer: it may be waiting for you to unlock it in "
               "your desktop's password manager";
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return "The system keychain was not unlocked: the request was dismissed";
    }
    return std::nullopt;
}

}  // namespace

std::string keychain_failure_text(std::string_view doing, const GError* error) {
    if (error == nullptr) {
        return "The system keychain could not " + std::string(doing) + " and gave no reason";
    }
    if (const auto remedy = remedy_for(error)) {
        return std::string(*remedy);
    }
    const GlibHandle<GError> plain(g_error_copy(error));
    g_dbus_error_strip_remote_error(plain.get());
    return "The system keychain could not " + std::string(doing) + ": " + plain->message;
}

namespace {

// One read in flight: owned by libsecret's callback at each step, and
// holding the attribute table's texts for as long as the search runs.
struct PendingRead {
    std::string id;
    vault::KeyStore::ReadDone done;
    GlibHandle<GHashTable> attributes;
    std::shared_ptr<Keychain::ReadConnection> connection;
};

}  // namespace

// The session that asynchronous reads share, on the main thread only. Reads
// in flight hold it, so one that answers after the keychain object has gone
// still finds it.
struct Keychain::ReadConnection {
    GlibHandle<SecretService> service;
    bool opening = false;
    std::vector<std::unique_ptr<PendingRead>> waiting;
};

Keychain::Keychain(std::string bus_name)
    : m_bus_name(std::move(bus_name)), m_reads(std::make_shared<ReadConnection>()) {}

// A keychain that answers nothing is not an error of one call but the lack
// of a keychain, and the page is told so in these words. Each operation
// opens its own session: they are rare, and a keychain daemon restarted
// meanwhile is then simply found again.
Result<GlibHandle<SecretService>> Keychain::connect() const {
    GError* raw_error = nullptr;
    auto service = adopt(secret_service_open_sync(
        SECRET_TYPE_SERVICE, m_bus_name.empty() ? nullptr : m_bus_name.c_str(),
        SECRET_SERVICE_OPEN_SESSION, nullptr, &raw_error));
    const GlibHandle<GError> error(raw_error);
    if (!service) {
        return make_error(keychain_failure_text("be reached", error.get()));
    }
    return service;
}

// Listing reads attributes only: no secret leaves the keychain, and locked
// items are listed without asking to unlock them.
Result<std::vector<vault::KeyRecord>> Keychain::list() {
    auto service = ORVEL_TRY(connect());
    const GlibHandle<GHashTable> no_attributes(g_hash_table_new(g_str_hash, g_str_equal));
    auto items = ORVEL_TRY(search(service.get(), no_attributes.get(), SECRET_SEARCH_ALL));
    std::vector<vault::KeyRecord> records;
    for (GList* item = items.get(); item != nullptr; item = item->next) {
        records.push_back(record_of(SECRET_ITEM(item->data)));
    }
    return records;
}

Status Keychain::store(const vault::KeyRecord& record, const std::string& key) {
    auto service = ORVEL_TRY(connect());
    std::vector<std::pair<const char*, const std::string*>> values = {
        {"id", &record.id},
        {"label", &record.label},
        {"provider", &record.provider},
        {"keyPreview", &record.key_preview},
        {"createdAt", &record.created_at}};
    if (record.base_url) {
        values.emplace_back("baseUrl", &*record.base_url);
    }
    const auto attributes = attributes_of(values);
    // libsecret copies the key into memory that is never swapped out and
    // sends it to the keychain encrypted with the session's key.
    const GlibHandle<SecretValue> secret(secret_value_new(key.c_str(), -1, "text/plain"));
    const auto item_label = "Orvel AI API key: " + record.label;
    GError* raw_error = nullptr;
    const bool stored = secret_service_store_sync(service.get(), key_schema(), attributes.get(),
                                                  SECRET_COLLECTION_DEFAULT, item_label.c_str(),
                                                  secret.get(), nullptr, &raw_error);
    const GlibHandle<GError> error(raw_error);
    if (!stored) {
        return make_error(keychain_failure_text("store the key", error.get()));
    }
    return Done{};
}

Result<bool> Keychain::remove(std::string_view id) {
    auto service = ORVEL_TRY(connect());
    const std::string wanted(id);
    const auto attributes = attributes_of({{"id", &wanted}});
    GError* raw_error = nullptr;
    const bool removed = secret_service_clear_sync(service.get(), key_schema(), attributes.get(),
                                                   nullptr, &raw_error);
    const GlibHandle<GError> error(raw_error);
    if (error) {
        return make_error(keychain_failure_text("delete the key", error.get()));
    }
    return removed;
}

Result<std::optional<vault::StoredKey>> Keychain::read(std::string_view id) {
    auto service = ORVEL_TRY(connect());
    const std::string wanted(id);
    const auto attributes = attributes_of({{"id", &wanted}});
    auto items = ORVEL_TRY(search(service.get(), attributes.get(), unlock_and_load));
    return stored_key_of(items.get(), wanted);
}

namespace {

void search_for(std::unique_ptr<PendingRead> pending);

void on_found(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<PendingRead> pending(static_cast<PendingRead*>(data));
    GError* raw_error = nullptr;
    const ObjectList items(
        secret_service_search_finish(SECRET_SERVICE(source), result, &raw_error));
    const GlibHandle<GError> error(raw_error);
    if (error) {
        // The next read opens a new session, so a keychain that was
        // restarted meanwhile is found again.
        pending->connection->service.reset();
        pending->done(make_error(keychain_failure_text("search its keys", error.get())));
        return;
    }
    pending->done(stored_key_of(items.get(), pending->id));
}

void on_opened(GObject* /*source*/, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<Keychain::ReadConnection>> held(
        static_cast<std::shared_ptr<Keychain::ReadConnection>*>(data));
    auto& connection = **held;
    connection.opening = false;
    auto waiting = std::move(connection.waiting);
    connection.waiting.clear();
    GError* raw_error = nullptr;
    connection.service = adopt(secret_service_open_finish(result, &raw_error));
    const GlibHandle<GError> error(raw_error);
    for (auto& pending : waiting) {
        if (!connection.service) {
            pending->done(make_error(keychain_failure_text("be reached", error.get())));
        } else {
            search_for(std::move(pending));
        }
    }
}

void search_for(std::unique_ptr<PendingRead> pending) {
    pending->attributes = attributes_of({{"id", &pending->id}});
    // The search holds its own reference to the service until it answers.
    auto* service = pending->connection->service.get();
    auto* attributes = pending->attributes.get();
    secret_service_search(service, key_schema(), attributes, unlock_and_load, nullptr, on_found,
                          pending.release());
}

}  // namespace

// Reads share one session with the keychain: opening one negotiates its
// encryption, which a burst of key tests would otherwise do once each on the
// main thread. Reads that come while it opens wait for it.
void Keychain::read_later(std::string_view id, ReadDone done) {
    auto pending = std::make_unique<PendingRead>(PendingRead{.id = std::string(id),
                                                             .done = std::move(done),
                                                             .attributes = nullptr,
                                                             .connection = m_reads});
    if (m_reads->service) {
        search_for(std::move(pending));
        return;
    }
    m_reads->waiting.push_back(std::move(pending));
    if (m_reads->opening) {
        return;
    }
    m_reads->opening = true;
    secret_service_open(SECRET_TYPE_SERVICE, m_bus_name.empty() ? nullptr : m_bus_name.c_str(),
                        SECRET_SERVICE_OPEN_SESSION, nullptr, on_opened,
                        new std::shared_ptr<ReadConnection>(m_reads));  // NOLINT: owned by the call
}

}  // namespace orvel::platform
