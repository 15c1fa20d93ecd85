#pragma once

#include "toolkit/BoundObserver.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QTableWidget;

/// The Git settings pane: the user's Git configuration at a glance, read-only, re-read when shown and when the
/// program becomes active while it is visible.
class GitSettingsViewController : public QWidget {
    Q_OBJECT
public:
    static inline const QString paneIdentifier = QStringLiteral("git");
    static inline const QString paneTitle = QStringLiteral("Git");

    struct GitConfigRow {
        struct NotSet {
            std::optional<QString> defaultValue;
            bool problematic = false;
        };
        struct Invalid {
            QString text;
        };
        struct Valid {
            QString text;
        };
        using OptionValue = std::variant<NotSet, Invalid, Valid>;

        /// A group heading when `rawKey` is empty; then `formattedKey` is the heading.
        QString rawKey;
        QString formattedKey;
        QString rawValue;
        OptionValue formattedValue;

        bool isHeader() const { return rawKey.isEmpty(); }
        /// What the value column shows.
        QString valueText() const;
    };

    /// Reads one option: the value, nothing when not set; throws when it cannot be read.
    using OptionReader = std::function<std::optional<QString>(const QString& key)>;

    GitSettingsViewController(std::shared_ptr<NotificationCenter> notificationCenter, OptionReader reader,
                              QWidget* parent = nullptr);

    /// The table's rows read through the reader, in the pane's order.
    static QList<GitConfigRow> readRows(const OptionReader& reader);

    void reloadGitConfigRows();
    const QList<GitConfigRow>& rows() const { return cachedGitConfigRows; }
    QTableWidget* gitConfigTableView() const { return m_table; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reloadTable();

    QTableWidget* m_table = nullptr;
    OptionReader m_reader;
    QList<GitConfigRow> cachedGitConfigRows;
    BoundObservers observers;
};
