/*
 * Shows a fixed set of Git options in a read-only table, grouped under headings. readRows() walks
 * the static groups and asks the given reader for each option, turning the answer into a valid,
 * unset or unreadable row. The rows are cached and reloadTable() draws them, choosing text and
 * colour by that state. This happens at construction, on each show and when the program becomes
 * active while the pane is visible.
 */
#include "app/GitSettingsViewController.h"

#include "app/HomeFolderPath.h"

#include "runtime/PlatformNotifications.h"

#include <QDir>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

namespace {

enum class ValueKind { text, path, redirects, flag };

// One option to read and show. A problematic option is one whose absence is marked in red instead
// of the muted colour.
struct OptionDescription {
    const char* key;
    const char* label;
    ValueKind kind;
    const char* defaultValue; // null: no default worth showing
    bool problematic;
};

// An initializer_list does not own its elements. They last here because the table below is static;
// a list stored from a temporary would dangle.
struct GroupSpec {
    const char* heading;
    std::initializer_list<OptionDescription> options;
};

// The order here is the order on screen. Four headings and eight options make twelve rows, a
// number the table's minimum height repeats, so change both together. Defaults are shown as
// written, without passing through formatted(), hence "Initial only" and "No" instead of Git's own
// values.
const GroupSpec groups[] = {
    {"User", {{"user.name", "Name", ValueKind::text, nullptr, true},
              {"user.email", "Email", ValueKind::text, nullptr, true}}},
    {"General", {{"core.excludesfile", "Base ignores file", ValueKind::path, "~/.config/git/ignore", false},
                 {"diff.tool", "Difftool", ValueKind::text, nullptr, false},
                 {"merge.tool", "Mergetool", ValueKind::text, nullptr, false}}},
    {"Remotes", {{"http.followRedirects", "Follow HTTP redirects", ValueKind::redirects, "Initial only", false},
                 {"fetch.prune", "Prune when fetching", ValueKind::flag, "No", false}}},
    {"Other", {{"init.defaultBranch", "New repository initial branch", ValueKind::text, "master", false}}},
};

// Texts are compared exactly. For redirects "true" gives "Yes", "initial" gives "Initial only" and
// other values give "No".
QString formatted(ValueKind kind, const QString& value)
{
    switch (kind) {
    case ValueKind::text:
        return value;
    case ValueKind::path:
        return abbreviatingHomeFolder(value);
    case ValueKind::redirects:
        if (value == QLatin1String("true"))
            return QStringLiteral("Yes");
        return value == QLatin1String("initial") ? QStringLiteral("Initial only") : QStringLiteral("No");
    case ValueKind::flag:
        return value == QLatin1String("true") ? QStringLiteral("Yes") : QStringLiteral("No");
    }
    return value;
}

// Gives one of three results: unreadable when the reader throws, unset when it returns nothing or
// an empty text, otherwise valid. An unset user.name has no default and is problematic, so it ends
// as a red "Not set".
GitSettingsViewController::GitConfigRow readOption(const GitSettingsViewController::OptionReader& reader,
                                                   const OptionDescription& option)
{
    using Row = GitSettingsViewController::GitConfigRow;
    Row row{QString::fromLatin1(option.key), QString::fromLatin1(option.label), {}, Row::NotSet{}};
    const Row::NotSet notSet{option.defaultValue ? std::optional(QString::fromLatin1(option.defaultValue)) : std::nullopt,
                             option.problematic};
    std::optional<QString> value;
    try {
        // A failure is caught per option, so one unreadable value does not keep the other rows
        // from showing.
        value = reader(row.rawKey);
    } catch (const std::exception&) {
        row.formattedValue = Row::Invalid{QStringLiteral("Unable to read")};
        return row;
    }
    if (!value || value->isEmpty()) {
        row.formattedValue = notSet;
        return row;
    }
    // The unformatted value is kept for the tooltip, where a shortened path can be seen in full.
    row.rawValue = *value;
    row.formattedValue = Row::Valid{formatted(option.kind, *value)};
    return row;
}

} // namespace

// An unset option with a default shows it marked, as in "master (default)"; without one it reads
// "Not set". Once unset and invalid are ruled out, the valid text is taken.
QString GitSettingsViewController::GitConfigRow::valueText() const
{
    if (const auto* notSet = std::get_if<NotSet>(&formattedValue))
        return notSet->defaultValue ? *notSet->defaultValue + QStringLiteral(" (default)") : QStringLiteral("Not set");
    if (const auto* invalid = std::get_if<Invalid>(&formattedValue))
        return invalid->text;
    return std::get<Valid>(formattedValue).text;
}

// Calls the reader once per option, so each reload costs eight reads. Heading rows have an empty
// raw key and are not read.
QList<GitSettingsViewController::GitConfigRow> GitSettingsViewController::readRows(const OptionReader& reader)
{
    QList<GitConfigRow> rows;
    for (const GroupSpec& group : groups) {
        rows.append(GitConfigRow{{}, QString::fromLatin1(group.heading), {}, GitConfigRow::NotSet{}});
        for (const OptionDescription& option : group.options)
            rows.append(readOption(reader, option));
    }
    return rows;
}

GitSettingsViewController::GitSettingsViewController(std::shared_ptr<NotificationCenter> notificationCenter,
                                                     OptionReader reader, QWidget* parent)
    : QWidget(parent)
    , m_reader(std::move(reader))
{
    setObjectName(QStringLiteral("GitSettingsPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("gitConfigTableView"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Option"), QStringLiteral("Value")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    // Every row shows without scrolling.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 10);
    // Twelve is the number of rows readRows() returns: four headings plus eight options.
    m_table->setMinimumSize(460, m_table->horizontalHeader()->sizeHint().height()
                                     + 12 * m_table->verticalHeader()->defaultSectionSize() + 4);
    layout->addWidget(m_table);

    // The notification centre is moved into the observer, so the parameter must not be used after
    // this.
    observers = {
        BoundObserver(this, NSApplicationDidBecomeActiveNotification, BoundObserver::anyObject,
                      {BoundObserver::Condition::targetVisible}, std::move(notificationCenter),
                      [](GitSettingsViewController& pane, const Notification&) { pane.reloadGitConfigRows(); }),
    };
    // The rows have to be filled in before the next line, which fits the first column to its
    // contents. Later reloads keep that width.
    reloadGitConfigRows();
    m_table->resizeColumnToContents(0);
}

// The observer ignores activations while the pane is hidden, so values changed meanwhile are
// picked up here.
void GitSettingsViewController::showEvent(QShowEvent* event)
{
    reloadGitConfigRows();
    QWidget::showEvent(event);
}

void GitSettingsViewController::reloadGitConfigRows()
{
    cachedGitConfigRows = readRows(m_reader);
    reloadTable();
}

void GitSettingsViewController::reloadTable()
{
    // Spans stay with the table across reloads, so they are removed before the headings set theirs
    // again.
    m_table->clearSpans();
    m_table->setRowCount(int(cachedGitConfigRows.size()));
    const QPalette palette = m_table->palette();
    for (int index = 0; index < cachedGitConfigRows.size(); ++index) {
        const GitConfigRow& row = cachedGitConfigRows[index];
        if (row.isHeader()) {
            auto* heading = new QTableWidgetItem(row.formattedKey);
            QFont font = heading->font();
            font.setBold(true);
            heading->setFont(font);
            heading->setFlags(Qt::ItemIsEnabled);
            m_table->setItem(index, 0, heading);
            // The span hides this cell, but setting an empty item still replaces whatever an
            // earlier load left there.
            m_table->setItem(index, 1, new QTableWidgetItem);
            m_table->setSpan(index, 0, 1, 2);
            continue;
        }
        auto* key = new QTableWidgetItem(row.formattedKey);
        key->setToolTip(row.rawKey);
        key->setFlags(Qt::ItemIsEnabled);
        auto* value = new QTableWidgetItem(row.valueText());
        value->setToolTip(row.rawValue);
        value->setFlags(Qt::ItemIsEnabled);
        // Valid values get the normal text colour, unreadable ones red. Unset ones are red if
        // problematic, as for user.email, and otherwise muted, as for the default of fetch.prune.
        QColor colour = palette.color(QPalette::Text);
        if (std::holds_alternative<GitConfigRow::Invalid>(row.formattedValue))
            colour = Qt::red;
        else if (const auto* notSet = std::get_if<GitConfigRow::NotSet>(&row.formattedValue))
            colour = notSet->problematic ? QColor(Qt::red) : palette.color(QPalette::PlaceholderText);
        value->setForeground(colour);
        // The table takes ownership of the items and deletes those they replace, so repeated
        // reloads do not pile up.
        m_table->setItem(index, 0, key);
        m_table->setItem(index, 1, value);
    }
}
