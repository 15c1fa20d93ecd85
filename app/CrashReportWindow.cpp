/*
 * Turns a crash report offer into a dialog, reads the user's choices back as an answer, and posts
 * a report over the network. The presenter makes the window from the offer; a modal one is run and
 * questioned before it is deleted, otherwise the answer comes back at once and sends nothing.
 * Whether the offer can be sent decides which widgets exist, so the answer falls back on the
 * offer's values for widgets that were never made.
 */
#include "app/CrashReportWindow.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

CrashReportWindow::CrashReportWindow(const CrashReporter::Offer& offer, QWidget* parent)
    : QDialog(parent)
    , m_offer(offer)
{
    setWindowTitle(QStringLiteral("Crash Report"));
    setModal(offer.options.runsModally);
    auto* layout = new QVBoxLayout(this);

    auto* title = new QLabel(QStringLiteral("%1 quit unexpectedly.").arg(offer.applicationName), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    const QString folder = QFileInfo(offer.report.path).absolutePath();
    auto* explanation = new QLabel(this);
    explanation->setWordWrap(true);
    // The folder's path may hold characters such as "<" or "&"; plain text keeps the label from
    // taking them for markup.
    explanation->setTextFormat(Qt::PlainText);
    explanation->setText(offer.canSend ? QStringLiteral("A report of the crash was saved. Sending it helps fix the "
                                                       "problem; it holds the program's version and where it "
                                                       "stopped, nothing of your repositories.")
                                       : QStringLiteral("A report of the crash was saved in %1. It is not sent "
                                                        "anywhere; you may attach it to a feedback mail.")
                                             .arg(folder));
    layout->addWidget(explanation);

    auto* report = new QPlainTextEdit(this);
    report->setReadOnly(true);
    report->setPlainText(QString::fromUtf8(offer.report.contents));
    report->setMinimumSize(520, 200);
    layout->addWidget(report);

    if (offer.canSend && offer.options.asksForEmailAddress) {
        auto* form = new QFormLayout;
        m_emailAddressField = new QLineEdit(offer.emailAddress, this);
        m_emailAddressField->setPlaceholderText(QStringLiteral("Optional, for questions about this crash"));
        form->addRow(QStringLiteral("E-mail address:"), m_emailAddressField);
        layout->addLayout(form);
    }
    if (offer.canSend) {
        m_sendAutomaticallyCheckbox = new QCheckBox(QStringLiteral("Send crash reports without asking"), this);
        m_sendAutomaticallyCheckbox->setChecked(offer.sendsAutomatically);
        layout->addWidget(m_sendAutomaticallyCheckbox);
        // Percent-encoding and then HTML-escaping keep the address whole inside the href: the "&"
        // in "?a=1&b=2" becomes an entity, which the label turns back into "&".
        auto* privacy = new QLabel(QStringLiteral("<a href=\"%1\">Privacy Policy</a>")
                                       .arg(offer.privacyPolicyURL.toString(QUrl::FullyEncoded).toHtmlEscaped()),
                                   this);
        privacy->setOpenExternalLinks(true);
        layout->addWidget(privacy);
    }

    auto* buttons = new QDialogButtonBox(this);
    if (offer.canSend) {
        QPushButton* send = buttons->addButton(QStringLiteral("Send Report"), QDialogButtonBox::AcceptRole);
        send->setDefault(true);
        buttons->addButton(QStringLiteral("Don't Send"), QDialogButtonBox::RejectRole);
        // Accepting only ends the loop inside exec(), which returns after the click is handled, so
        // the flag is set in time whichever slot runs first. Escape or closing the window leaves
        // it false.
        connect(send, &QPushButton::clicked, this, [this] { m_send = true; });
    } else {
        // The action role raises neither accepted nor rejected, so the window stays open after the
        // folder is shown.
        QPushButton* show = buttons->addButton(QStringLiteral("Show in Folder"), QDialogButtonBox::ActionRole);
        connect(show, &QPushButton::clicked, this,
                [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
        buttons->addButton(QDialogButtonBox::Close)->setDefault(true);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CrashReporter::Answer CrashReportWindow::answer() const
{
    // A null field or checkbox means the question was not asked. Handing back the offer's value
    // lets checkForNewCrashLog store the answer without changing the setting. Both values are
    // reported even when the user declines to send.
    return CrashReporter::Answer{
        m_send,
        m_emailAddressField ? m_emailAddressField->text().trimmed() : m_offer.emailAddress,
        m_sendAutomaticallyCheckbox ? m_sendAutomaticallyCheckbox->isChecked() : m_offer.sendsAutomatically,
    };
}

CrashReporter::Answer CrashReportWindowPresenter::present(const CrashReporter::Offer& offer)
{
    auto* window = new CrashReportWindow(offer);
    // The window must outlive exec(), because the answer is read from its widgets afterwards; it
    // is deleted by hand below.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (offer.options.runsModally) {
        window->exec();
        const CrashReporter::Answer answer = window->answer();
        delete window;
        return answer;
    }
    // Shown and left to the user; what they choose later is not waited for.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return CrashReporter::Answer{false, offer.emailAddress, offer.sendsAutomatically};
}

void NetworkCrashReportUploader::upload(const QUrl& address, const CrashReporter::Offer& offer,
                                        const QString& emailAddress)
{
    const QJsonObject body{
        {QStringLiteral("application"), offer.applicationName},
        {QStringLiteral("emailAddress"), emailAddress},
        {QStringLiteral("report"), QString::fromUtf8(offer.report.contents)},
    };
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The poster owns the reply. The finished signal also follows an error, so a failed upload
    // ends here too, without a retry. deleteLater is used because the reply itself is sending the
    // signal.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}
