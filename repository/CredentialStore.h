#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

/// Where internet passwords of remotes are kept: the desktop's secret service in the program, memory in tests.
/// Results are status codes in the keychain's numbering, so that every store reports alike.
class CredentialStore {
public:
    static constexpr qint32 success = 0;
    static constexpr qint32 userCanceled = -128;
    static constexpr qint32 notAvailable = -25291;
    static constexpr qint32 duplicateItem = -25299;
    static constexpr qint32 itemNotFound = -25300;
    static constexpr qint32 interactionNotAllowed = -25308;

    /// One internet-password item. The port is the URL's when it names one other than its scheme's; items saved by
    /// earlier versions have none. The protocol is "https" or "http" when the item was saved for such a URL.
    struct Item {
        QString server;
        std::optional<int> port;
        std::optional<QString> protocol;
        /// Absent only for items made by another program without one.
        std::optional<QString> account;
        QByteArray password;
        friend bool operator==(const Item&, const Item&) = default;
    };

    struct Query {
        QString server;
        /// Only items of this port are found, and only items without one when absent: a password saved for one
        /// service is never sent to another service on the same host.
        std::optional<int> port;
        /// Matches every account when absent.
        std::optional<QString> account;
        /// Items saved with protocol "https" are left out: their password never goes to an http URL.
        bool excludesHTTPSItems = false;
        /// Whether the store may show its own prompt (to unlock, say).
        bool allowUserInteraction = false;
    };

    struct FindResult {
        qint32 status = itemNotFound;
        /// The first matching item when the status is success.
        std::optional<Item> item;
    };

    virtual ~CredentialStore() = default;

    /// The first item matching the query.
    virtual FindResult findInternetPassword(const Query& query) = 0;
    /// Adds the item; an item with the same server, port, protocol and account already there gives duplicateItem
    /// and stays as it was.
    virtual qint32 addInternetPassword(const Item& item, bool allowUserInteraction) = 0;
    /// Removes every item the query finds (none found is success).
    virtual qint32 removeInternetPasswords(const Query& query) = 0;
};

/// A store in memory, for tests: items in order of adding, and a status to answer with instead when set.
class InMemoryCredentialStore final : public CredentialStore {
public:
    QList<Item> items;
    /// Answered by every look-up while set, as a failing or cancelled store does.
    std::optional<qint32> findStatusOverride;
    /// Answered by every add while set.
    std::optional<qint32> addStatusOverride;
    /// How many look-ups and adds were made.
    int findCount = 0;
    int addCount = 0;

    FindResult findInternetPassword(const Query& query) override;
    qint32 addInternetPassword(const Item& item, bool allowUserInteraction) override;
    qint32 removeInternetPasswords(const Query& query) override;
};

/// Whether the item answers the query.
bool credentialItemMatches(const CredentialStore::Item& item, const CredentialStore::Query& query);
