#include "editor/EditorMetadataViewController.h"

#include "model/Overloaded.h"
#include "repository/VirtualizedRepository.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString formattedDate(const QDateTime& date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

QString signatureToolTip(const QString& role, const CommitSignature& signature)
{
    return role + QStringLiteral(":\n") + signature.name + QStringLiteral("\n<") + signature.email
        + QStringLiteral(">\n") + formattedDate(signature.date);
}

/// A Git configuration value of the repository; empty when it is not set or cannot be read.
QString configValue(const VirtualizedRepository* repository, const QString& variable)
{
    if (!repository)
        return {};
    try {
        return repository->liveRepository().readConfigOptionForVariable(variable).value_or(QString());
    } catch (const std::exception&) {
        return {};
    }
}

bool isReturn(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

/// Whether the caret is on the first (or last) laid-out line of the field's text.
bool caretIsOnEdgeLine(const QTextEdit& field, bool lastLine)
{
    const QTextCursor caret = field.textCursor();
    const QTextBlock block = caret.block();
    if (lastLine ? block.next().isValid() : block.previous().isValid())
        return false;
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return true;
    const int line = layout->lineForTextPosition(caret.positionInBlock()).lineNumber();
    return lastLine ? line == layout->lineCount() - 1 : line <= 0;
}

int endPosition(const QTextEdit& field)
{
    return field.document()->characterCount() - 1;
}

} // namespace

// ---- EditorMetadataViewControllerTextField ----

void EditorMetadataViewControllerTextField::keyPressEvent(QKeyEvent* event)
{
    if (isReturn(*event)) {
        // Ctrl+Return belongs to the editor's default button; any other Return is a line break.
        if (event->modifiers().testFlag(Qt::ControlModifier)) {
            event->ignore();
            return;
        }
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    AutomaticHeightTextField::keyPressEvent(event);
}

bool EditorMetadataViewControllerTextField::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if ((key->matches(QKeySequence::Undo) && !document()->isUndoAvailable())
            || (key->matches(QKeySequence::Redo) && !document()->isRedoAvailable())) {
            event->ignore();
            return false;
        }
    }
    return AutomaticHeightTextField::event(event);
}

void EditorMetadataViewControllerTextField::insertFromMimeData(const QMimeData* source)
{
    QString text = source->text();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    insertPlainText(text);
}

bool EditorMetadataViewControllerTextField::focusNextPrevChild(bool next)
{
    if (next)
        return AutomaticHeightTextField::focusNextPrevChild(next);
    for (QWidget* candidate = previousInFocusChain(); candidate && candidate != this;
         candidate = candidate->previousInFocusChain()) {
        if (qobject_cast<FirstResponderTrap*>(candidate))
            continue;
        if (candidate->window() == window() && candidate->isVisible() && candidate->isEnabled()
            && (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

namespace {

/// Shows its text whole where it fits; in a pane too narrow for it, as much as fits and an ellipsis, so that a
/// hash or a name is never cut off in the middle of a character at the pane's edge. Rich text that does not fit is
/// shown plain. The tool tip holds the whole text.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const QRect area = contentsRect();
        if (QLabel::sizeHint().width() <= width()) {
            QLabel::paintEvent(event);
            return;
        }
        const QString shown = textFormat() == Qt::RichText ? QTextDocumentFragment::fromHtml(text()).toPlainText() : text();
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(area, int(alignment()), fontMetrics().elidedText(shown, Qt::ElideRight, area.width()));
    }
};

/// The commit's hash: never fewer than its first seven characters, as Git abbreviates it; the rest of the pane's
/// width goes to the signatures first and then to the remaining characters.
class HashLabel : public ElidingLabel {
public:
    using ElidingLabel::ElidingLabel;

    static constexpr int shortHashLength = 7;

    void setHash(const QString& hash)
    {
        setText(hash);
        setToolTip(hash);
        const QFontMetrics metrics = fontMetrics();
        const QString shortHash = hash.left(shortHashLength);
        const int wholeWidth = metrics.horizontalAdvance(hash);
        // The least width at which the elided hash still begins with the short hash; a font without the ellipsis
        // character gets three dots instead, so the ellipsis's width is not known beforehand.
        int shortWidth = metrics.horizontalAdvance(shortHash);
        while (shortWidth < wholeWidth && !metrics.elidedText(hash, Qt::ElideRight, shortWidth).startsWith(shortHash))
            ++shortWidth;
        const int margins = contentsMargins().left() + contentsMargins().right();
        setMinimumWidth(shortWidth + margins);
        setMaximumWidth(wholeWidth + margins);
    }
    // Asking for no more than the short hash leaves the signatures their width before the hash grows past it.
    QSize sizeHint() const override { return {minimumWidth(), QLabel::sizeHint().height()}; }
};

}

// ---- EditorMetadataViewController ----

EditorMetadataViewController::EditorMetadataViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EditorMetadataViewController"));
    // Tabbing into the pane lands here and goes on to the title, which itself takes the focus only when asked.
    m_trap = new FirstResponderTrap(this);
    m_trap->setDelegate(this);

    m_titleField = new EditorMetadataViewControllerTextField(this);
    m_titleField->setObjectName(QStringLiteral("titleField"));
    m_titleField->setFocusPolicy(Qt::ClickFocus);
    QFont titleFont = m_titleField->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.1);
    m_titleField->setFont(titleFont);

    m_bodyField = new EditorMetadataViewControllerTextField(this);
    m_bodyField->setObjectName(QStringLiteral("bodyField"));
    // A long body scrolls inside the field instead of pushing the file list away.
    m_bodyField->setMaximumHeight(160);
    m_bodyField->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    for (EditorMetadataViewControllerTextField* field : {m_titleField, m_bodyField}) {
        field->setFrameShape(QFrame::NoFrame);
        field->installEventFilter(this);
        connect(field, &QTextEdit::textChanged, this, [this, field] { fieldTextDidChange(field); });
    }

    m_authorField = new ElidingLabel(this);
    m_authorField->setObjectName(QStringLiteral("authorField"));
    m_committerField = new ElidingLabel(this);
    m_committerField->setObjectName(QStringLiteral("committerField"));
    m_committerField->setTextFormat(Qt::RichText);
    m_hashField = new HashLabel(this);
    m_hashField->setObjectName(QStringLiteral("hashField"));
    QFont hashFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    hashFont.setPointSizeF(11);
    hashFont.setWeight(QFont::Normal);
    m_hashField->setFont(hashFont);
    for (QLabel* label : {m_authorField, m_committerField, m_hashField}) {
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // In a narrow pane the signatures give way, down to nothing, before the hash shows fewer than its short form.
    for (QLabel* label : {m_authorField, m_committerField})
        label->setMinimumWidth(1);
    m_hashField->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_hashField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* signatures = new QVBoxLayout;
    signatures->setSpacing(2);
    signatures->addWidget(m_authorField);
    signatures->addWidget(m_committerField);
    auto* footer = new QHBoxLayout;
    footer->addLayout(signatures);
    footer->addWidget(m_hashField, 1, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);
    layout->addWidget(m_trap);
    layout->addWidget(m_titleField);
    layout->addWidget(m_bodyField);
    layout->addLayout(footer);
    layout->addStretch(1);

    setTabOrder(m_trap, m_titleField);
    setTabOrder(m_titleField, m_bodyField);
    updateFields();
}

EditorViewCommitMessage EditorMetadataViewController::message() const
{
    return completedCommitMessage(m_subject.fallbackMessage, {m_titleField->text(), m_bodyField->text()});
}

void EditorMetadataViewController::updateFields()
{
    m_isWritingFields = true;
    for (auto [field, text] : {std::pair {m_titleField, m_subject.message.title}, std::pair {m_bodyField, m_subject.message.body}}) {
        // Rewriting a field the user is typing in would move the caret to its start.
        if (field->text() != text)
            field->setText(text);
        field->setReadOnly(!m_subject.isEditable);
    }
    m_isWritingFields = false;
    updateSignatureFields();
    if (m_subject.hash) {
        static_cast<HashLabel*>(m_hashField)->setHash(*m_subject.hash);
        m_hashField->show();
    } else {
        static_cast<HashLabel*>(m_hashField)->setHash(QString(40, QChar(0x2022)));
        m_hashField->setToolTip(QString());
        m_hashField->hide();
    }
    updatePlaceholders();
}

void EditorMetadataViewController::updateSignatureFields()
{
    m_authorField->clear();
    m_authorField->setToolTip(QString());
    m_committerField->hide();
    if (!m_subject.signatures)
        return;
    std::visit(overloaded {
                   [&](const CurrentUser&) {
                       const QString name = configValue(m_repository.get(), QStringLiteral("user.name"));
                       const QString email = configValue(m_repository.get(), QStringLiteral("user.email"));
                       m_authorField->setText(name);
                       m_authorField->setToolTip(name + QStringLiteral(" <") + email + QStringLiteral(">"));
                   },
                   [&](const SpecificSignatures& signatures) {
                       const CommitSignature& author = signatures.author;
                       const CommitSignature& committer = signatures.committer;
                       m_authorField->setText(author.name + QStringLiteral(", ") + formattedDate(author.date));
                       m_authorField->setToolTip(signatureToolTip(QStringLiteral("Author"), author));
                       if (committer.name == author.name && committer.email == author.email
                           && committer.date == author.date)
                           return;
                       const bool sameDate = committer.date == author.date;
                       const QString label = sameDate ? QStringLiteral("Via") : QStringLiteral("Rewritten");
                       const QString rest = sameDate ? committer.name
                                                     : committer.name + QStringLiteral(", ") + formattedDate(committer.date);
                       m_committerField->setText(QStringLiteral("<span style=\"font-weight:600\">") + label
                                                 + QStringLiteral(": </span>") + rest.toHtmlEscaped());
                       m_committerField->setToolTip(signatureToolTip(QStringLiteral("Committer"), committer));
                       m_committerField->show();
                   },
               },
               *m_subject.signatures);
}

void EditorMetadataViewController::updatePlaceholders()
{
    const EditorViewCommitMessage completed = message();
    for (auto [field, wanted] : {std::pair {m_titleField, completed.title}, std::pair {m_bodyField, completed.body}}) {
        if (!field->text().isEmpty())
            continue;
        const QString placeholder = m_subject.isEditable ? wanted : QString();
        if (field->placeholderText() != placeholder)
            field->setPlaceholderText(placeholder);
    }
}

// ---- Editing ----

void EditorMetadataViewController::fieldTextDidChange(EditorMetadataViewControllerTextField* field)
{
    if (m_isWritingFields)
        return;
    if (field == m_titleField)
        splitTitle();
    updatePlaceholders();
    if (onMessageDidChange)
        onMessageDidChange({m_titleField->text(), m_bodyField->text()});
}

void EditorMetadataViewController::splitTitle()
{
    const QString title = m_titleField->text();
    const qsizetype lineBreak = title.indexOf(QLatin1Char('\n'));
    if (lineBreak < 0)
        return;
    const int caret = m_titleField->textCursor().position();
    m_isWritingFields = true;
    QTextCursor cut(m_titleField->document());
    cut.setPosition(int(lineBreak));
    cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    QTextCursor bodyStart(m_bodyField->document());
    bodyStart.movePosition(QTextCursor::Start);
    bodyStart.insertText(title.mid(lineBreak + 1));
    m_isWritingFields = false;
    // The caret follows the text it stood in when that text moved to the body.
    const int bodyCaret = caret - int(lineBreak) - 1;
    if (bodyCaret >= 0 && window()->isVisible())
        focusField(m_bodyField, bodyCaret);
}

void EditorMetadataViewController::focusField(EditorMetadataViewControllerTextField* field, int position)
{
    const Qt::FocusPolicy policy = field->focusPolicy();
    field->setFocusPolicy(Qt::StrongFocus);
    field->setFocus(Qt::OtherFocusReason);
    field->setFocusPolicy(policy);
    QTextCursor caret = field->textCursor();
    caret.setPosition(std::clamp(position, 0, endPosition(*field)));
    field->setTextCursor(caret);
}

void EditorMetadataViewController::focusTitleField()
{
    if (!window()->isVisible())
        return;
    const Qt::FocusPolicy policy = m_titleField->focusPolicy();
    m_titleField->setFocusPolicy(Qt::StrongFocus);
    m_titleField->setFocus(Qt::OtherFocusReason);
    m_titleField->setFocusPolicy(policy);
    m_titleField->selectAll();
}

void EditorMetadataViewController::messageWasApplied()
{
    for (EditorMetadataViewControllerTextField* field : {m_titleField, m_bodyField})
        field->document()->clearUndoRedoStacks();
}

void EditorMetadataViewController::trapDidBecomeFirstResponder(FirstResponderTrap&)
{
    focusTitleField();
}

bool EditorMetadataViewController::handleKey(EditorMetadataViewControllerTextField* field, const QKeyEvent& event)
{
    // Keys with modifiers keep their usual meaning (selecting, moving by words).
    if (event.modifiers() & ~Qt::KeypadModifier)
        return false;
    const int caret = field->textCursor().position();
    const bool hasSelection = field->textCursor().hasSelection();
    if (field == m_titleField) {
        if (event.key() == Qt::Key_Down)
            return moveFocusVertically(m_titleField, m_bodyField, true);
        if (event.key() == Qt::Key_Right && !hasSelection && caret == endPosition(*m_titleField)) {
            focusField(m_bodyField, 0);
            return true;
        }
    } else {
        if (event.key() == Qt::Key_Up)
            return moveFocusVertically(m_bodyField, m_titleField, false);
        if (event.key() == Qt::Key_Left && !hasSelection && caret == 0) {
            focusField(m_titleField, endPosition(*m_titleField));
            return true;
        }
    }
    return false;
}

bool EditorMetadataViewController::moveFocusVertically(EditorMetadataViewControllerTextField* source,
                                                       EditorMetadataViewControllerTextField* destination, bool down)
{
    if (!caretIsOnEdgeLine(*source, down))
        return false;
    // The caret keeps its horizontal place on the first (or last) line of the other field.
    const QPoint caret = source->viewport()->mapToGlobal(source->cursorRect().topLeft());
    const qreal x = destination->viewport()->mapFromGlobal(caret).x() + destination->horizontalScrollBar()->value();
    const QTextBlock block = down ? destination->document()->firstBlock() : destination->document()->lastBlock();
    int position = block.position();
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
        const QTextLine line = layout->lineAt(down ? 0 : layout->lineCount() - 1);
        position += line.xToCursor(x - layout->position().x());
    }
    focusField(destination, position);
    return true;
}

void EditorMetadataViewController::applyMessage()
{
    if (onApplyMessage)
        onApplyMessage();
}

bool EditorMetadataViewController::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<EditorMetadataViewControllerTextField*>(watched);
    if (field && (field == m_titleField || field == m_bodyField)) {
        if (event->type() == QEvent::KeyPress && handleKey(field, *static_cast<QKeyEvent*>(event)))
            return true;
        if (event->type() == QEvent::FocusOut) {
            // Editing ends when the focus leaves the message, not when it moves between its two fields. Losing the
            // focus with the window is handled with the window; a pop-up menu over the field ends nothing.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            const QWidget* next = QApplication::focusWidget();
            const bool staysInMessage = next == m_titleField || next == m_bodyField;
            if (!staysInMessage && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                applyMessage();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool EditorMetadataViewController::event(QEvent* event)
{
    // The window handing the keyboard to another window ends editing, as leaving the fields does.
    if (event->type() == QEvent::WindowDeactivate)
        applyMessage();
    return QWidget::event(event);
}
