/*
 * Builds the program's web and contact addresses as inline constants. The pages on the product's
 * own site share one base string, which must stay defined above them because they read it while
 * being initialised.
 */
#pragma once

#include <QString>
#include <QUrl>

// Addresses of the product outside the program.

inline const QString productWebsite = QStringLiteral("https://quilvo.app");
inline const QUrl helpPageURL = QUrl(productWebsite + QStringLiteral("/help"));
inline const QUrl sshAuthenticationHelpPageURL = QUrl(productWebsite + QStringLiteral("/help/ssh-authentication"));
inline const QUrl releaseNotesPageURL = QUrl(productWebsite + QStringLiteral("/releases"));
inline const QUrl privacyPolicyPageURL = QUrl(productWebsite + QStringLiteral("/privacy"));
inline const QUrl socialProfilePageURL = QUrl(QStringLiteral("https://mastodon.social/@quilvo"));
inline const QString supportEmailAddress = QStringLiteral("support@quilvo.app");
