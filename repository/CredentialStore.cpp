/*
 * Matches stored items against queries and keeps items in a list in memory. Look-up and removal
 * share one matching rule, so a removal erases just what look-ups with the same query could
 * return.
 */
#include "repository/CredentialStore.h"

#include <algorithm>

bool credentialItemMatches(const CredentialStore::Item& item, const CredentialStore::Query& query)
{
    // Ports compare as optionals: an item without a port matches only a query without one.
    if (item.server != query.server || item.port != query.port)
        return false;
    if (query.account && item.account != query.account)
        return false;
    return !(query.excludesHTTPSItems && item.protocol == QStringLiteral("https"));
}

CredentialStore::FindResult InMemoryCredentialStore::findInternetPassword(const Query& query)
{
    ++findCount;
    if (findStatusOverride)
        return {*findStatusOverride, std::nullopt};
    const auto found = std::find_if(items.cbegin(), items.cend(),
                                    [&](const Item& item) { return credentialItemMatches(item, query); });
    if (found == items.cend())
        return {itemNotFound, std::nullopt};
    return {success, *found};
}

qint32 InMemoryCredentialStore::removeInternetPasswords(const Query& query)
{
    // The add override fails a removal too, before the list is touched.
    if (addStatusOverride)
        return *addStatusOverride;
    items.removeIf([&](const Item& item) { return credentialItemMatches(item, query); });
    return success;
}

qint32 InMemoryCredentialStore::addInternetPassword(const Item& item, bool)
{
    ++addCount;
    if (addStatusOverride)
        return *addStatusOverride;
    // Unlike in a query, an absent account here equals only another absent one, not every account.
    const bool exists = std::any_of(items.cbegin(), items.cend(), [&](const Item& stored) {
        return stored.server == item.server && stored.port == item.port && stored.protocol == item.protocol
            && stored.account == item.account;
    });
    if (exists)
        return duplicateItem;
    items.append(item);
    return success;
}
