/*
 * Supplies a combo box with local branch names and completes what is typed into it. A change of
 * Git data triggers reload, which copies the offered names into m_listedNames inside a model
 * reset; rowCount and data answer from that copy, while the look-up methods ask the repository
 * again. attach connects the line edit, so that user edits reach complete and other text changes
 * update m_typedText. While complete writes its own text, m_completing keeps that text from being
 * recorded as typed.
 */
#include "window/RefComboBoxDataSource.h"

#include "gitkit/GCError.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/PlatformNotifications.h"
#include "toolkit/NicerComboBox.h"
#include "toolkit/NotificationBridges.h"
#include "toolkit/StringExtensions.h"

#include <QLineEdit>
#include <QLocale>

#include <algorithm>

RefComboBoxDataSource::RefComboBoxDataSource(QObject* parent)
    : QAbstractListModel(parent)
{
}

void RefComboBoxDataSource::setRepository(const std::weak_ptr<VirtualizedRepository>& repository)
{
    m_repository = repository;
    // The old observers go first, so that even an expired repository leaves no subscription to the
    // previous one; the reload below then lists nothing.
    m_observers = {};
    if (const std::shared_ptr<VirtualizedRepository> model = repository.lock()) {
        m_observers = BoundObservers(BoundObserver(this, VirtualizedRepository::gitDataDidChangeNotification, model.get(), {},
                                                   model->notificationCenter(),
                                                   [](RefComboBoxDataSource& source, const Notification&) { source.reload(); }));
    }
    reload();
}

std::vector<GCLocalBranch> RefComboBoxDataSource::localBranches() const
{
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    if (!repository)
        return {};
    try {
        return repository->liveRepository().listLocalBranches();
    } catch (const BaseError&) {
        return {};
    }
}

std::vector<GCLocalBranch> RefComboBoxDataSource::offeredBranches() const
{
    std::vector<GCLocalBranch> branches = localBranches();
    sortNaturally(branches, [](const GCLocalBranch& branch) { return branch.name(); });
    // Calling an empty std::function throws, so an unset filter is skipped and all branches stay.
    if (branchFilter)
        std::erase_if(branches, [this](const GCLocalBranch& branch) { return !branchFilter(branch); });
    return branches;
}

int RefComboBoxDataSource::numberOfItems() const
{
    // Counted afresh, so this can differ from rowCount until the next reload.
    return int(offeredBranches().size());
}

std::optional<QString> RefComboBoxDataSource::objectValueForItemAtIndex(int index) const
{
    const std::vector<GCLocalBranch> branches = offeredBranches();
    if (index < 0 || std::size_t(index) >= branches.size())
        return std::nullopt;
    return branches[std::size_t(index)].name();
}

std::optional<int> RefComboBoxDataSource::indexOfItemWithStringValue(const QString& text) const
{
    const std::vector<GCLocalBranch> branches = offeredBranches();
    const auto found = std::find_if(branches.begin(), branches.end(),
                                    [&text](const GCLocalBranch& branch) { return branch.name() == text; });
    if (found == branches.end())
        return std::nullopt;
    return int(found - branches.begin());
}

std::optional<QString> RefComboBoxDataSource::completedString(const QString& text) const
{
    // Both sides are lowered for the comparison, but the name is returned in its own case. Empty
    // text would match the first branch; complete returns before asking in that case.
    const QString typed = text.toLower();
    for (const GCLocalBranch& branch : offeredBranches()) {
        const QString name = branch.name();
        if (name.toLower().startsWith(typed))
            return name;
    }
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    // Reached only when no branch name matches, so names win over commits. “abc” ends here, while
    // “abcd” is looked up as a SHA-1 prefix.
    if (characterCount(text) <= 3 || !repository)
        return std::nullopt;
    try {
        return repository->liveRepository().findCommitWithSHA1Prefix(text).SHA1();
    } catch (const BaseError&) {
        // No commit, or several: nothing to complete.
        return std::nullopt;
    }
}

void RefComboBoxDataSource::attach(NicerComboBox* comboBox)
{
    m_comboBox = comboBox;
    const QString text = comboBox->currentText();
    // On a first attach this model is not yet the box's own, so the reload fills the rows without
    // touching the box's text.
    reload();
    comboBox->setModel(this);
    // Taking the list makes the box pick its first item; the text stays what it was.
    comboBox->setEditText(text);
    // The list's own completer knows only the names; this one also completes SHA-1 prefixes.
    comboBox->setCompleter(nullptr);
    // Gives the first edit a text to be compared with, since complete acts only when the text has
    // grown.
    m_typedText = comboBox->currentText();
    connect(comboBox->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) { complete(text); });
    // Text set by the program (a pick, the sheet's tip) is where the next edit starts from. A user's edit reports
    // its change after its edit, when the completion has already kept what was typed.
    connect(comboBox->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_completing)
            m_typedText = text;
    });
}

// With a branch “main”, typing “a” after “m” gives “ma”; the field becomes “main” with “in”
// selected. Typing “i” replaces the selection and completes again from “mai”. Deleting the
// selection leaves “ma”, which is no longer than the remembered “ma”, so nothing is completed.
void RefComboBoxDataSource::complete(const QString& typedText)
{
    const bool grew = typedText.size() > m_typedText.size();
    m_typedText = typedText;
    QLineEdit* field = m_comboBox ? m_comboBox->lineEdit() : nullptr;
    // Completion needs the cursor at the end, because the added part is selected from the typed
    // length onwards.
    if (!field || !grew || field->cursorPosition() != typedText.size() || typedText.isEmpty())
        return;
    const std::optional<QString> completion = completedString(typedText);
    if (!completion || *completion == typedText)
        return;
    // setText emits textChanged at once, so the flag must be set before it; otherwise the
    // completed text would be remembered as typed. It does not emit textEdited, so this method is
    // not entered again.
    m_completing = true;
    field->setText(*completion);
    field->setSelection(int(typedText.size()), int(completion->size() - typedText.size()));
    m_completing = false;
    postFromEventLoop(*m_comboBox->notificationCenter(), NSControlTextDidChangeNotification, m_comboBox.data());
}

void RefComboBoxDataSource::reload()
{
    // The field counts only once the box shows this model; before that, or after the box is
    // destroyed and the QPointer is null, a plain reset is enough.
    QLineEdit* field = m_comboBox && m_comboBox->model() == this ? m_comboBox->lineEdit() : nullptr;
    if (!field) {
        beginResetModel();
        m_listedNames = offeredNames();
        endResetModel();
        return;
    }
    // A reset makes the box pick its first item; the text being edited stays as it was.
    const QString text = field->text();
    // Cursor and selection are read before the reset, because putting the text back with setText
    // loses both.
    const int cursor = field->cursorPosition();
    const int selectionStart = field->selectionStart();
    const int selectionLength = field->selectedText().size();
    beginResetModel();
    m_listedNames = offeredNames();
    endResetModel();
    field->setText(text);
    // selectionStart() is -1 when nothing is selected, and only then is the bare cursor position
    // restored.
    if (selectionStart >= 0)
        field->setSelection(selectionStart, selectionLength);
    else
        field->setCursorPosition(cursor);
}

QStringList RefComboBoxDataSource::offeredNames() const
{
    QStringList names;
    for (const GCLocalBranch& branch : offeredBranches())
        names.append(branch.name());
    return names;
}

int RefComboBoxDataSource::rowCount(const QModelIndex& parent) const
{
    // A flat list has no rows below an item. Once the repository is gone the count is zero even
    // though m_listedNames may still hold names, and data, which checks against this count,
    // returns nothing either.
    return parent.isValid() || m_repository.expired() ? 0 : int(m_listedNames.size());
}

QVariant RefComboBoxDataSource::data(const QModelIndex& index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || index.row() < 0 || index.row() >= rowCount())
        return {};
    return m_listedNames.at(index.row());
}
