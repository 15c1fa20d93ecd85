#pragma once

#include "repository/CredentialStore.h"

/// Internet passwords in the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret: one item per
/// server, port, protocol and account under the program's own schema. Without user interaction, locked items are
/// skipped and nothing is unlocked.
class SecretServiceCredentialStore final : public CredentialStore {
public:
    /// The schema name the items carry.
    static inline const QString schemaName = QStringLiteral("thulen.vesko.Quilvo.InternetPassword");

    FindResult findInternetPassword(const Query& query) override;
    qint32 addInternetPassword(const Item& item, bool allowUserInteraction) override;
    qint32 removeInternetPasswords(const Query& query) override;
};
