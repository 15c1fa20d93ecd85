// libsecret comes first: GLib's headers use the word that Qt defines as a macro for its signal sections.
#include <libsecret/secret.h>

#include "repository/SecretServiceCredentialStore.h"

#include <memory>

namespace {

// Both statics are built on the first call and live until the process ends: libsecret is handed a
// pointer to the schema, and the schema points into the bytes of `name`.
const SecretSchema& internetPasswordSchema()
{
    static const QByteArray name = SecretServiceCredentialStore::schemaName.toUtf8();
    // With SECRET_SCHEMA_NONE a search also matches the schema name, so items stored under another
    // schema are not found. The entry with the null name ends the attribute list.
    static const SecretSchema schema = {
        name.constData(),
        SECRET_SCHEMA_NONE,
        {
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            // Absent on items saved by earlier versions and on items of a scheme's default port.
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return schema;
}

// This and the next deleters let unique_ptr give each result back with the call its type needs.
// unique_ptr skips them for null, so an empty result needs no check.
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using ErrorPointer = std::unique_ptr<GError, GErrorFree>;
using AttributesPointer = std::unique_ptr<GHashTable, HashTableUnref>;

// The table frees its keys and values with g_free, so only strings allocated by GLib may go in.
AttributesPointer makeAttributes()
{
    return AttributesPointer(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
}

// Both strings are duplicated: the table frees what it holds, and the UTF-8 bytes of `value` are
// gone after this statement.
void insertAttribute(GHashTable* attributes, const char* name, const QString& value)
{
    g_hash_table_insert(attributes, g_strdup(name), g_strdup(value.toUtf8().constData()));
}

// The text found still belongs to the table, so it is copied. An absent attribute gives nothing,
// an empty one an empty string.
std::optional<QString> attribute(GHashTable* attributes, const char* name)
{
    const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
    return value ? std::optional(QString::fromUtf8(value)) : std::nullopt;
}

qint32 statusForError(const GError* error)
{
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return CredentialStore::userCanceled;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return CredentialStore::interactionNotAllowed;
    // No service on the bus, no bus, a service that failed: there is no keyring to use.
    return CredentialStore::notAvailable;
}

// Attributes come back as text: port "8443" becomes 8443, "abc" becomes -1 and an absent port
// stays empty. The password is no attribute and is left empty; findInternetPassword fills it in.
CredentialStore::Item itemFromAttributes(GHashTable* attributes)
{
    std::optional<int> port;
    if (const std::optional<QString> text = attribute(attributes, "port")) {
        bool isNumber = false;
        const int number = text->toInt(&isNumber);
        // A port that is no number matches no URL's.
        port = isNumber ? number : -1;
    }
    return {attribute(attributes, "server").value_or(QString()), port, attribute(attributes, "protocol"),
            attribute(attributes, "account"), {}};
}

// What a search for the query's items can ask the service for; the rest (no port, HTTPS items) is checked on the
// items found.
AttributesPointer queryAttributes(const CredentialStore::Query& query)
{
    AttributesPointer attributes = makeAttributes();
    insertAttribute(attributes.get(), "server", query.server);
    if (query.port)
        insertAttribute(attributes.get(), "port", QString::number(*query.port));
    if (query.account)
        insertAttribute(attributes.get(), "account", *query.account);
    return attributes;
}

// `items` is null both after a failure and when nothing matched, so `status` must be read first.
struct SearchResult {
    qint32 status = CredentialStore::success;
    std::unique_ptr<GList, ItemListFree> items;
};

// SECRET_SEARCH_ALL is added because the callers filter the results themselves: a single result
// might be one that their filter rejects while a good one goes unseen.
SearchResult search(GHashTable* attributes, SecretSearchFlags flags)
{
    GError* rawError = nullptr;
    GList* items = secret_service_search_sync(nullptr, &internetPasswordSchema(), attributes,
                                              SecretSearchFlags(SECRET_SEARCH_ALL | flags), nullptr, &rawError);
    const ErrorPointer error(rawError);
    if (error)
        return {statusForError(error.get()), nullptr};
    return {CredentialStore::success, std::unique_ptr<GList, ItemListFree>(items)};
}

}  // namespace

// The service returns a rough match, and credentialItemMatches then decides item by item; the
// first match with a readable secret wins.
CredentialStore::FindResult SecretServiceCredentialStore::findInternetPassword(const Query& query)
{
    const AttributesPointer attributes = queryAttributes(query);
    // Unlocking may prompt, so it is requested only when the query allows interaction. The secrets
    // are loaded by the search itself, as the loop only reads what the items already hold.
    const int unlock = query.allowUserInteraction ? SECRET_SEARCH_UNLOCK : 0;
    const SearchResult result = search(attributes.get(), SecretSearchFlags(SECRET_SEARCH_LOAD_SECRETS | unlock));
    if (result.status != success)
        return {result.status, std::nullopt};

    bool sawLockedItem = false;
    for (GList* node = result.items.get(); node; node = node->next) {
        auto* secretItem = static_cast<SecretItem*>(node->data);
        const AttributesPointer itemAttributes(secret_item_get_attributes(secretItem));
        Item item = itemFromAttributes(itemAttributes.get());
        if (!credentialItemMatches(item, query))
            continue;
        // Locked items keep their secret; without interaction they are skipped, as the keyring was not asked.
        const std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(secretItem));
        // A locked match does not end the loop, as a later unlocked one can still answer. An item
        // whose secret did not load is treated as locked.
        if (secret_item_get_locked(secretItem) || !value) {
            sawLockedItem = true;
            continue;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        item.password = QByteArray(bytes, qsizetype(length));
        return {success, std::move(item)};
    }
    // The user was asked to unlock and did not.
    if (sawLockedItem && query.allowUserInteraction)
        return {userCanceled, std::nullopt};
    // Without interaction a locked match ends here too, so the caller cannot tell it from having
    // no item.
    return {itemNotFound, std::nullopt};
}

// Deletes each match, and finding none is success too. The first deletion that fails ends the
// loop; items deleted before it stay deleted.
qint32 SecretServiceCredentialStore::removeInternetPasswords(const Query& query)
{
    const AttributesPointer attributes = queryAttributes(query);
    const SearchResult found = search(attributes.get(), SECRET_SEARCH_NONE);
    if (found.status != success)
        return found.status;
    for (GList* node = found.items.get(); node; node = node->next) {
        auto* secretItem = static_cast<SecretItem*>(node->data);
        const AttributesPointer itemAttributes(secret_item_get_attributes(secretItem));
        if (!credentialItemMatches(itemFromAttributes(itemAttributes.get()), query))
            continue;
        GError* rawError = nullptr;
        secret_item_delete_sync(secretItem, nullptr, &rawError);
        const ErrorPointer error(rawError);
        if (error)
            return statusForError(error.get());
    }
    return success;
}

qint32 SecretServiceCredentialStore::addInternetPassword(const Item& item, bool allowUserInteraction)
{
    const AttributesPointer attributes = makeAttributes();
    insertAttribute(attributes.get(), "server", item.server);
    if (item.port)
        insertAttribute(attributes.get(), "port", QString::number(*item.port));
    if (item.protocol)
        insertAttribute(attributes.get(), "protocol", *item.protocol);
    if (item.account)
        insertAttribute(attributes.get(), "account", *item.account);

    // Adding never replaces: an item for the same server, port, protocol and account stays as it is.
    const SearchResult existing = search(attributes.get(), SECRET_SEARCH_NONE);
    if (existing.status != success)
        return existing.status;
    // An attribute left out of the search restricts nothing: adding an item without a port also
    // finds one with port 8443. Comparing the optionals shows that this one is no duplicate. The
    // server needs no comparison, as it is part of the search.
    for (GList* node = existing.items.get(); node; node = node->next) {
        const AttributesPointer itemAttributes(secret_item_get_attributes(static_cast<SecretItem*>(node->data)));
        const Item stored = itemFromAttributes(itemAttributes.get());
        if (stored.port == item.port && stored.protocol == item.protocol && stored.account == item.account)
            return duplicateItem;
    }

    GError* rawError = nullptr;
    const std::unique_ptr<SecretService, ObjectUnref> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &rawError));
    ErrorPointer error(rawError);
    if (error || !service)
        return error ? statusForError(error.get()) : notAvailable;
    const std::unique_ptr<SecretCollection, ObjectUnref> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &rawError));
    // The earlier return left rawError null, so it now holds at most the error of the collection
    // call.
    error.reset(rawError);
    if (error)
        return statusForError(error.get());
    // A default alias that names no collection is no error to libsecret: it gives null and sets no
    // GError.
    if (!collection)
        return notAvailable;
    // Stops before the item is created, since a locked collection would need the user to unlock
    // it.
    if (secret_collection_get_locked(collection.get()) && !allowUserInteraction)
        return interactionNotAllowed;

    const std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_value_new(item.password.constData(), gssize(item.password.size()), "text/plain"));
    // The label is for people reading their keyring: server "host" gives "host:8443" with port
    // 8443 and "host" without a port. The searches here do not use it.
    const QByteArray label = (item.port ? QStringLiteral("%1:%2").arg(item.server).arg(*item.port) : item.server).toUtf8();
    rawError = nullptr;
    const std::unique_ptr<SecretItem, ObjectUnref> created(
        secret_item_create_sync(collection.get(), &internetPasswordSchema(), attributes.get(), label.constData(),
                                value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &rawError));
    error.reset(rawError);
    if (error)
        return statusForError(error.get());
    return success;
}
