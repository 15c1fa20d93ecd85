#pragma once

#include "app/CrashReporter.h"

#include <QDialog>
#include <QNetworkAccessManager>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

/// The window that offers a crash report: what happened, the report itself, the e-mail address and the choice
/// to send reports without asking. Without an upload address it only says where the report is kept.
class CrashReportWindow : public QDialog {
    Q_OBJECT
public:
    explicit CrashReportWindow(const CrashReporter::Offer& offer, QWidget* parent = nullptr);

    /// The user's choices once the window is done.
    CrashReporter::Answer answer() const;

private:
    CrashReporter::Offer m_offer;
    bool m_send = false;
    QLineEdit* m_emailAddressField = nullptr;
    QCheckBox* m_sendAutomaticallyCheckbox = nullptr;
};

/// Shows the crash report window, modally or not as the offer's options say.
class CrashReportWindowPresenter : public CrashReporter::Presenter {
public:
    CrashReporter::Answer present(const CrashReporter::Offer& offer) override;
};

/// Posts a report as JSON to the upload address; the reply is not waited for.
class NetworkCrashReportUploader : public CrashReporter::Uploader {
public:
    void upload(const QUrl& address, const CrashReporter::Offer& offer, const QString& emailAddress) override;

private:
    QNetworkAccessManager m_network;
};
