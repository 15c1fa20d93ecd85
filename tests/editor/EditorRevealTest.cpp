/*
 * Starts a private D-Bus daemon for a test and checks how EditorFileActions::revealInFileManager
 * passes files on: to a file manager on the bus, or else to a callback that opens their folders.
 * The fixture writes the daemon's configuration, starts it and reads its address, and connect()
 * then opens named connections to that address for the fake manager and for the code under test.
 * The fake's slot runs from this thread's event loop, so a test must keep the loop turning while
 * it waits. Connections are closed before the daemon is stopped.
 */
#include "editor/EditorFileActions.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

/// Stands in for the desktop's file manager on a private bus and records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Holds one entry per call, so one call with three files can be told from three calls with one
    // file.
    QList<QStringList> shownItems;
    QStringList startupIDs;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupID)
    {
        shownItems.append(uris);
        startupIDs.append(startupID);
    }
};

/// A message bus of the test's own, which starts no services of the machine.
class EditorRevealTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        const QString configuration = m_folder.filePath(QStringLiteral("bus.conf"));
        QFile file(configuration);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // %1 becomes the socket's path inside the temporary folder. The policy has to allow owning
        // names, or the bus would refuse registerService() in the test.
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>\n")
                       .arg(m_folder.filePath(QStringLiteral("bus")))
                       .toUtf8());
        file.close();
        // Without forking, the daemon stays the process that m_daemon can terminate; the printed
        // address arrives on its standard output.
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + configuration,
                                                       QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(5000))
            GTEST_SKIP() << "dbus-daemon cannot be started here";
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, 10000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }

    void TearDown() override
    {
        // Qt keeps connections by name for the whole process. Both tests use "editor", so one left
        // open would be handed to the next test while still tied to the old daemon.
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    QDBusConnection connect(const QString& name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

    // Folder "a" comes back after "b", which shows whether folders are merged even when their
    // files are not neighbours. The space in the first name tests the escaping to %20.
    QList<QUrl> files() const
    {
        return {QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("a/one file"))),
                QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("b/two"))),
                QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("a/three")))};
    }

    // Declared before the daemon and so destroyed after it: the folder with the socket outlives
    // the process.
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

TEST_F(EditorRevealTest, FileManagerOnTheBusShowsTheFiles)
{
    QDBusConnection service = connect(QStringLiteral("fileManager"));
    ASSERT_TRUE(service.isConnected());
    FakeFileManager fileManager;
    // The object is registered before the name, so a caller that finds the name also finds the
    // object.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    QList<QUrl> openedFolders;
    EditorFileActions::revealInFileManager(files(), [&](const QUrl& folder) { openedFolders.append(folder); },
                                           connect(QStringLiteral("editor")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shownItems.isEmpty(); }, 10000));
    EXPECT_EQ(fileManager.shownItems.first(),
              (QStringList {QStringLiteral("file://") + m_folder.filePath(QStringLiteral("a/one%20file")),
                            QStringLiteral("file://") + m_folder.filePath(QStringLiteral("b/two")),
                            QStringLiteral("file://") + m_folder.filePath(QStringLiteral("a/three"))}));
    // Comparing the whole list also proves that ShowItems was called just once.
    EXPECT_EQ(fileManager.startupIDs, QStringList {QString()});
    // Leaves time for a folder to be opened late, which would be wrong once the manager has
    // answered.
    QTest::qWait(50);
    EXPECT_TRUE(openedFolders.isEmpty());
}

TEST_F(EditorRevealTest, WithoutFileManagerTheFoldersOpenOnceEach)
{
    QList<QUrl> openedFolders;
    EditorFileActions::revealInFileManager(files(), [&](const QUrl& folder) { openedFolders.append(folder); },
                                           connect(QStringLiteral("editor")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openedFolders.isEmpty(); }, 10000));
    // The files' folders a, b, a become a, b, in order of first appearance.
    EXPECT_EQ(openedFolders, (QList<QUrl> {QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("a"))),
                                           QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("b")))}));

    // Without any bus the answer is immediate.
    openedFolders.clear();
    // A name that was never opened gives a disconnected connection. There is no wait here, so both
    // folders must be recorded before the call returns.
    EditorFileActions::revealInFileManager(files(), [&](const QUrl& folder) { openedFolders.append(folder); },
                                           QDBusConnection(QStringLiteral("no such connection")));
    EXPECT_EQ(openedFolders.size(), 2);
}

#include "EditorRevealTest.moc"
