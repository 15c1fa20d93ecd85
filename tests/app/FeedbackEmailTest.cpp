/*
 * Checks the text of a feedback mail and the way it is handed over. The first tests compare the
 * version block, both body texts and the encoded mail link with exact strings. The later ones run
 * composeFeedbackEmail against RecordingMailServices, which keeps the arguments and links instead
 * of starting anything. A compose program is tried first, with a picture if there is a window; if
 * there is no program or it fails, a mail link with the plain text is opened.
 */
#include "app/FeedbackEmail.h"

#include "app/ProductLinks.h"
#include "tests/support/QtPrinters.h"

#include <QUrlQuery>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

const BuildInfo build{QStringLiteral("1.4"), QStringLiteral("212"), QStringLiteral("Quilvo")};

TEST(FeedbackEmailTest, PlainTextEndsWithTheVersionBlock)
{
    // The system name is passed in, so the expected text does not depend on the machine running
    // the test.
    const QString block = FeedbackEmail::versionBlock(build, "Debian 12");
    EXPECT_EQ(block, "Linux: Debian 12\nQuilvo: Version 1.4 (Build 212)");
    EXPECT_EQ(FeedbackEmail::plainText("Hello", block),
              QString::fromUtf8("Hello\n\n\u2014\n\nLinux: Debian 12\nQuilvo: Version 1.4 (Build 212)"));
}

TEST(FeedbackEmailTest, PictureTextInvitesToAnnotate)
{
    const QString block = FeedbackEmail::versionBlock(build, "Debian 12");
    // Unlike the plain text, this one ends with a line break after the version block.
    EXPECT_EQ(FeedbackEmail::pictureText("Hello", block),
              QString::fromUtf8("Hello\nFeel free to delete the screenshot below, or to annotate it.\n\n\u2014\n\n"
                                "Linux: Debian 12\nQuilvo: Version 1.4 (Build 212)\n"));
}

TEST(FeedbackEmailTest, MissingVersionsAreQuestionMarks)
{
    // An empty BuildInfo still prints the program's name; only the version and the build number
    // become question marks.
    EXPECT_EQ(FeedbackEmail::versionBlock(BuildInfo{}, "Debian 12"), "Linux: Debian 12\nQuilvo: Version ? (Build ?)");
}

TEST(FeedbackEmailTest, MailLinkEncodesTheWholeBody)
{
    // Holds characters that mean something in a URL query, a line break, a non-ASCII dash and a
    // literal %20. The last must become %2520, or it would decode to a space.
    const QString body = QStringLiteral("a & b + c # d = e ? f\nline \u2014 two %20");
    const QUrl url = FeedbackEmail::mailtoURL("support@quilvo.app", body);
    const QByteArray encoded = url.toEncoded();
    EXPECT_TRUE(encoded.startsWith("mailto:support@quilvo.app?body=")) << encoded.constData();
    // The first question mark separates the address from the query; the one in the body must
    // already be encoded as %3F.
    const QByteArray query = encoded.mid(encoded.indexOf('?') + 1);
    for (const char* fragment : {"%26", "%2B", "%23", "%3D", "%3F", "%0A", "%E2%80%94", "%2520"})
        EXPECT_TRUE(query.contains(fragment)) << fragment << " in " << query.constData();
    for (const char raw : {'&', '+', '#', ' ', '\n'})
        EXPECT_FALSE(query.mid(5).contains(raw)) << raw;
    // The body decodes back to the text exactly.
    EXPECT_EQ(QUrl::fromPercentEncoding(query.mid(5)), body);
}

/// Records what would reach the mail program.
class RecordingMailServices : public FeedbackMailServices {
public:
    // With false, composeProgram returns nothing, as on a system without a compose program.
    bool hasProgram = true;
    // The result handed to the finished callback; false stands for a program that started but
    // failed.
    bool programSucceeds = true;
    QList<QStringList> programArguments;
    QList<QUrl> openedURLs;
    int attachments = 0;

    std::optional<QString> composeProgram() override
    {
        return hasProgram ? std::optional<QString>("/usr/bin/xdg-email") : std::nullopt;
    }
    std::optional<QString> keepAttachment(const QImage&) override
    {
        ++attachments;
        // Only the path is made up and no file is written, so tests can compare the argument with
        // a fixed string.
        return QStringLiteral("/tmp/window.png");
    }
    void startComposeProgram(const QString&, const QStringList& arguments,
                             std::function<void(bool)> finished) override
    {
        programArguments.append(arguments);
        // Calls back before returning, so any fallback has already happened when
        // composeFeedbackEmail returns and the tests need no event loop.
        finished(programSucceeds);
    }
    void openURL(const QUrl& url) override { openedURLs.append(url); }
};

TEST(FeedbackEmailTest, WithoutAWindowTheComposeProgramGetsThePlainText)
{
    RecordingMailServices services;
    composeFeedbackEmail("Hello", nullptr, build, services);
    ASSERT_EQ(services.programArguments.size(), 1);
    const QStringList& arguments = services.programArguments[0];
    EXPECT_FALSE(arguments.contains("--attach"));
    ASSERT_GE(arguments.size(), 3);
    EXPECT_EQ(arguments[0], "--body");
    // Compares only up to the system name, which here comes from the machine running the test.
    EXPECT_TRUE(arguments[1].startsWith(QString::fromUtf8("Hello\n\n\u2014\n\nLinux: ")));
    EXPECT_EQ(arguments.last(), supportEmailAddress);
    EXPECT_TRUE(services.openedURLs.isEmpty());
}

TEST(FeedbackEmailTest, WithAWindowThePictureIsAttached)
{
    RecordingMailServices services;
    QWidget window;
    window.resize(200, 100);
    window.show();
    composeFeedbackEmail("Hello", &window, build, services);
    ASSERT_EQ(services.programArguments.size(), 1);
    const QStringList& arguments = services.programArguments[0];
    EXPECT_EQ(services.attachments, 1);
    ASSERT_TRUE(arguments.contains("--attach"));
    // The attachment's path must directly follow its flag, and it must be the one keepAttachment
    // returned.
    EXPECT_EQ(arguments[arguments.indexOf("--attach") + 1], "/tmp/window.png");
    EXPECT_TRUE(arguments[1].contains("Feel free to delete the screenshot below"));
}

TEST(FeedbackEmailTest, FallsBackToTheMailLinkWithThePlainText)
{
    // Covers both ways into the fallback: false means no program is found, true means one is found
    // but reports failure.
    for (const bool hasProgram : {false, true}) {
        RecordingMailServices services;
        services.hasProgram = hasProgram;
        services.programSucceeds = false;
        QWidget window;
        window.show();
        composeFeedbackEmail("Fix a & b", &window, build, services);
        ASSERT_EQ(services.openedURLs.size(), 1) << hasProgram;
        // Decodes the value fully, so the & in the text shows that the body was not split at it.
        const QString body = QUrlQuery(services.openedURLs[0]).queryItemValue("body", QUrl::FullyDecoded);
        EXPECT_TRUE(body.startsWith(QString::fromUtf8("Fix a & b\n\n\u2014\n\n"))) << qPrintable(body);
        // A window was given, but the link carries no picture, so the text must not speak of one.
        EXPECT_FALSE(body.contains("screenshot"));
    }
}

} // namespace
