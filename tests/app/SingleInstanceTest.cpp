#include "app/FolderArguments.h"
#include "app/SingleInstance.h"

#include "tests/support/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

QByteArray request(const QJsonArray& folders)
{
    return QJsonDocument(QJsonObject{{"folders", folders}}).toJson(QJsonDocument::Compact);
}

TEST(SingleInstanceRequestTest, OnlyExistingAbsoluteFoldersPass)
{
    QTemporaryDir folder;
    QFile file(folder.filePath("file.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString dotted = folder.path() + "/./sub/..";
    QDir(folder.path()).mkdir("sub");

    const auto parsed = SingleInstance::parseRequest(
        request({folder.path(), "relative/path", folder.filePath("missing"), file.fileName(), 42, dotted, ""}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->folders, QStringList({folder.path(), folder.path()}));
    EXPECT_FALSE(parsed->openExample);
}

TEST(SingleInstanceRequestTest, TheExampleIsAskedForOnlyByATrueFlag)
{
    const auto asked = SingleInstance::parseRequest(R"({"folders": [], "example": true})");
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->openExample);
    for (const QByteArray& notAsked : {QByteArray(R"({"folders": [], "example": "yes"})"),
                                       QByteArray(R"({"folders": [], "example": 1})"), request({})}) {
        const auto parsed = SingleInstance::parseRequest(notAsked);
        ASSERT_TRUE(parsed) << notAsked.constData();
        EXPECT_FALSE(parsed->openExample) << notAsked.constData();
    }
}

TEST(SingleInstanceRequestTest, MalformedRequestsAreRefused)
{
    for (const QByteArray& malformed :
         {QByteArray("not json"), QByteArray("[]"), QByteArray("{\"folders\": \"/tmp\"}"), QByteArray("{}")})
        EXPECT_FALSE(SingleInstance::parseRequest(malformed)) << malformed.constData();
    const auto empty = SingleInstance::parseRequest(request({}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, SingleInstance::Request{});
}

/// A socket name in a folder of its own, and the requests an instance was handed.
class SingleInstanceTest : public ::testing::Test {
protected:
    void recordRequests(SingleInstance& instance)
    {
        instance.setRequestHandler([this](const SingleInstance::Request& request) { received.push_back(request); });
    }

    QTemporaryDir folder;
    const QString name = folder.filePath("quilvo.socket");
    std::vector<SingleInstance::Request> received;
};

// The test's own thread stands for the instance's main thread: busy in a second start while the instance is
// asked. The instance's socket thread confirms at once, and the request is carried out once the thread is free.
TEST_F(SingleInstanceTest, ASecondStartHandsOverWhileTheInstanceIsBusy)
{
    SingleInstance first;
    ASSERT_EQ(first.start(name, {}), SingleInstance::Role::instance);
    recordRequests(first);

    SingleInstance second;
    const SingleInstance::Request asked{{folder.path()}, true};
    EXPECT_EQ(second.start(name, asked), SingleInstance::Role::handedOver);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !received.empty(); }, 5000));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front(), asked);
}

// The lock decides who is the instance: while another start holds it (starting up, not listening yet), a start
// keeps trying to hand over and in the end gives up rather than become a second instance.
TEST_F(SingleInstanceTest, AStartNeverBecomesTheInstanceWhileAnotherHoldsTheLock)
{
    QLockFile held(name + ".lock");
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance start;
    EXPECT_EQ(start.start(name, {}, std::chrono::milliseconds(300)), SingleInstance::Role::unreachable);
    EXPECT_FALSE(QFileInfo::exists(name));

    held.unlock();
    EXPECT_EQ(start.start(name, {}, std::chrono::milliseconds(300)), SingleInstance::Role::instance);
    EXPECT_TRUE(SingleInstance::forward(name, {}));
}

// An instance that is ending confirms no request: the later start is not told its folder will open, keeps trying,
// and becomes the instance once the first is gone.
TEST_F(SingleInstanceTest, AnEndingInstanceConfirmsNothingAndALaterStartTakesOver)
{
    auto first = std::make_unique<SingleInstance>();
    ASSERT_EQ(first->start(name, {}), SingleInstance::Role::instance);
    recordRequests(*first);
    ASSERT_TRUE(first->stopAccepting());

    const SingleInstance::Request asked{{folder.path()}, false};
    EXPECT_FALSE(SingleInstance::forward(name, asked, 1000)) << "a request was confirmed by an ending instance";
    SingleInstance second;
    EXPECT_EQ(second.start(name, asked, std::chrono::milliseconds(300)), SingleInstance::Role::unreachable);
    QTest::qWait(50);
    EXPECT_TRUE(received.empty());

    first.reset();
    EXPECT_EQ(second.start(name, asked, std::chrono::milliseconds(2000)), SingleInstance::Role::instance);
    EXPECT_TRUE(SingleInstance::forward(name, {}));
}

// A request confirmed before the instance decided to end is still carried out: the instance does not stop taking
// requests until it has.
TEST_F(SingleInstanceTest, AConfirmedRequestHoldsTheEndUntilItIsCarriedOut)
{
    SingleInstance instance;
    ASSERT_EQ(instance.start(name, {}), SingleInstance::Role::instance);
    recordRequests(instance);
    QCoreApplication::processEvents();

    const SingleInstance::Request asked{{folder.path()}, false};
    ASSERT_TRUE(SingleInstance::forward(name, asked));
    // The main thread has not been free since: the request waits for it.
    EXPECT_FALSE(instance.stopAccepting());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !received.empty(); }, 5000));
    EXPECT_EQ(received.front(), asked);
    EXPECT_TRUE(instance.stopAccepting());
    EXPECT_FALSE(SingleInstance::forward(name, asked, 1000));
}

TEST(FolderArgumentsTest, RelativePathsAndFileURLsNameFolders)
{
    QTemporaryDir folder;
    QDir(folder.path()).mkdir("repo");
    const FolderArguments arguments = FolderArguments::parse(
        {"repo", QUrl::fromLocalFile(folder.filePath("repo")).toString(), "missing", "https://example.com/"},
        folder.path());
    EXPECT_EQ(arguments.folders, QStringList({folder.filePath("repo"), folder.filePath("repo")}));
    EXPECT_EQ(arguments.rejected, QStringList({"missing", "https://example.com/"}));
}

TEST(FolderArgumentsTest, AcceptedFoldersAreWrittenWithoutDotsOrClimbsAboveTheRoot)
{
    QTemporaryDir folder;
    const QString path = QFileInfo(folder.path()).canonicalFilePath();
    struct Case {
        QString written;
        std::optional<QString> accepted;
    };
    for (const Case& folderCase : {
             Case {path, path},
             Case {path + "/./", path},
             Case {"/.." + path, path},
             Case {"/../.." + path + "/../" + QFileInfo(path).fileName(), path},
             Case {"/..", "/"},
             Case {"/../", "/"},
             Case {"//..//." + path, path},
             Case {"relative", std::nullopt},
         }) {
        EXPECT_EQ(acceptedFolderPath(folderCase.written), folderCase.accepted) << qPrintable(folderCase.written);
        const auto fromSocket = SingleInstance::parseRequest(request({folderCase.written}));
        ASSERT_TRUE(fromSocket);
        EXPECT_EQ(fromSocket->folders, folderCase.accepted ? QStringList {*folderCase.accepted} : QStringList())
            << qPrintable(folderCase.written);
    }
    EXPECT_EQ(FolderArguments::parse({"/.." + path}, "/").folders, QStringList {path});
}

/// A running Quilvo in a home of its own, on the offscreen platform, its log kept.
class RunningQuilvo {
public:
    explicit RunningQuilvo(const QTemporaryDir& home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_RUNTIME_DIR", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_STATE_HOME", home.filePath("state"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_LOGGING_RULES", "quilvo.*.info=true");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~RunningQuilvo()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }

    void start(const QStringList& arguments) { process.start(QStringLiteral(QUILVO_EXECUTABLE), arguments); }

    /// Starts without folders and waits until the launch is through.
    bool startFirst()
    {
        start({});
        return waitForLog("scheduleCrashLogCheck");
    }

    /// Waits until the log holds the text; the log read so far otherwise.
    bool waitForLog(const QString& text, int milliseconds = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                log += QString::fromUtf8(process.readAll());
                return log.contains(text);
            },
            milliseconds);
    }

    QProcess process;
    QString log;
};

/// A home of its own for the running programs, and the first of them (not started yet).
class SingleInstanceProcessTest : public ::testing::Test {
protected:
    QString socketPath() const { return home.filePath("quilvo.socket"); }

    QTemporaryDir home;
    RunningQuilvo first {home};
};

TEST_F(SingleInstanceProcessTest, ASecondStartHandsItsFolderToTheFirstAndExits)
{
    QTemporaryDir repository;
    ASSERT_TRUE(first.startFirst()) << qPrintable(first.log);
    ASSERT_TRUE(QFileInfo::exists(socketPath()));

    RunningQuilvo second(home);
    second.start({repository.path()});
    ASSERT_TRUE(second.process.waitForFinished(20000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    second.log += QString::fromUtf8(second.process.readAll());
    EXPECT_FALSE(second.log.contains("installToolbarItemViewerFix")) << qPrintable(second.log);

    EXPECT_TRUE(first.waitForLog("Opening folder: " + repository.path())) << qPrintable(first.log);
    EXPECT_EQ(first.process.state(), QProcess::Running);
}

TEST_F(SingleInstanceProcessTest, ForgedRequestsOpenNothing)
{
    QTemporaryDir repository;
    ASSERT_TRUE(first.startFirst()) << qPrintable(first.log);

    for (const QByteArray& forged : {QByteArray("garbage\n"), request({"relative", "/no/such/folder"}) + "\n"}) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(forged);
        socket.waitForBytesWritten(5000);
        socket.waitForDisconnected(5000);
    }
    // A valid request afterwards still gets through, and is the only folder opened.
    ASSERT_TRUE(SingleInstance::forward(socketPath(), {{repository.path()}}));
    ASSERT_TRUE(first.waitForLog("Opening folder: " + repository.path())) << qPrintable(first.log);
    // A start without folders opens nothing; no forged folder may be opened either.
    EXPECT_EQ(first.log.count("Opening folder:"), 1) << qPrintable(first.log);
}

TEST_F(SingleInstanceProcessTest, AStartAfterAnInstanceDiedTakesOver)
{
    QFile stale(socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_TRUE(first.startFirst()) << qPrintable(first.log);
    EXPECT_TRUE(SingleInstance::forward(socketPath(), {}));
}

} // namespace
