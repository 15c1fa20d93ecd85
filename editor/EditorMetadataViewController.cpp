#include "editor/EditorMetadataViewController.h"

#include "model/Overloaded.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

QString signatureText(const QString& role, const CommitSignature& signature)
{
    return role + QStringLiteral(": ") + signature.name + QStringLiteral(" <") + signature.email + QStringLiteral(">  ")
        + QLocale().toString(signature.date.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

EditorMetadataViewController::EditorMetadataViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EditorMetadataViewController"));
    m_titleField = new QLineEdit(this);
    m_titleField->setReadOnly(true);
    m_titleField->setFocusPolicy(Qt::ClickFocus);
    QFont titleFont = m_titleField->font();
    titleFont.setBold(true);
    m_titleField->setFont(titleFont);
    m_bodyField = new QPlainTextEdit(this);
    m_bodyField->setReadOnly(true);
    m_bodyField->setMaximumHeight(90);
    m_signaturesField = new QLabel(this);
    m_signaturesField->setForegroundRole(QPalette::PlaceholderText);
    m_signaturesField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(m_titleField);
    layout->addWidget(m_bodyField);
    layout->addWidget(m_signaturesField);
}

void EditorMetadataViewController::updateFields()
{
    m_titleField->setText(m_subject.message.title);
    m_titleField->setPlaceholderText(m_subject.fallbackMessage.title);
    m_bodyField->setPlainText(m_subject.message.body);
    QStringList lines;
    if (m_subject.signatures) {
        std::visit(overloaded{
                       [&](const CurrentUser&) { lines << tr("Author: you"); },
                       [&](const SpecificSignatures& signatures) {
                           lines << signatureText(tr("Author"), signatures.author);
                           if (signatures.committer != signatures.author)
                               lines << signatureText(tr("Committer"), signatures.committer);
                       },
                   },
                   *m_subject.signatures);
    }
    if (m_subject.hash)
        lines << m_subject.hash->left(7);
    m_signaturesField->setText(lines.join(QLatin1Char('\n')));
}
