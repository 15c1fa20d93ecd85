/*
 * Builds models whose change notices, alerts and errors are under a test's control, and takes
 * snapshots of a repository for comparison. The models get a watcher that reports nothing and a
 * timer that does not fire by itself, so a test uses deliverChange to make one hear of a change.
 * The fixture's observer collects the address of each sender from its construction on, and
 * gitDataChangeCount counts one model's share of them. Snapshots are read with git and from the
 * disk, not through the model, so they do not depend on what the model believes.
 */
#include "RepositoryTestSupport.h"

#include "AsyncTestSupport.h"

#include "gitkit/BaseError.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUrl>

// Rethrows the stored exception to learn its type. BaseError is tried first so that its localized
// text is used, and an exception of neither type passes on to the caller.
void TestDocumentHost::presentError(const std::exception_ptr& error, const QString& summary)
{
    QString description;
    try {
        std::rethrow_exception(error);
    } catch (const BaseError& baseError) {
        description = baseError.localizedDescription();
    } catch (const std::exception& other) {
        description = QString::fromUtf8(other.what());
    }
    presentedErrors.append({summary, description});
}

std::optional<QString> TestDocumentHost::runIdentityValueAlert(const QString& message, const QString& informativeText,
                                                               const QString& buttonTitle, const QString& defaultValue)
{
    identityAlerts.append({message, informativeText, buttonTitle, defaultValue});
    // An answer in the script may itself be empty, so a test can cancel one alert and still answer
    // the next.
    return identityAnswers.isEmpty() ? std::nullopt : identityAnswers.takeFirst();
}

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison of states
// fails, so the message shows readable text.
void PrintTo(const RepositoryState& state, std::ostream* out)
{
    *out << "\nrefs:\n" << state.refs.toStdString() << "\nHEAD: " << state.head.toStdString() << "\nstage:\n"
         << state.stage.toStdString() << "\nfiles:";
    for (auto file = state.files.cbegin(); file != state.files.cend(); ++file)
        *out << "\n  " << file.key().toStdString() << " = " << file.value().toStdString();
}

RepositoryState repositoryState(const TemporaryRepository& repository, const QStringList& refPatterns)
{
    RepositoryState result;
    result.refs = repository.git(QStringList{"for-each-ref", "--format=%(refname) %(objectname)"} + refPatterns);
    // symbolic-ref -q exits with a non-zero code on a detached HEAD. The head is then a commit,
    // and otherwise a name such as refs/heads/main, so switching between two branches at one
    // commit still shows as a change.
    const int detached = repository.gitExitCode({"symbolic-ref", "-q", "HEAD"});
    result.head = detached ? repository.revParse("HEAD") : repository.git({"symbolic-ref", "HEAD"});
    result.stage = repository.git({"ls-files", "--stage"});
    // Hidden files are included so that dot files of the working tree count, which also brings in
    // the .git folder.
    QDirIterator files(repository.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = QDir(repository.path()).relativeFilePath(files.next());
        // The slash matters: it leaves out what is inside .git but keeps files such as .gitignore.
        if (!path.startsWith(QStringLiteral(".git/")))
            result.files.insert(path, repository.readFile(path));
    }
    return result;
}

void takeOlderLock(const QString& path)
{
    QFile lockFile(path);
    ASSERT_TRUE(lockFile.open(QIODevice::WriteOnly));
    // Qt can set a file's time only while the file is open, so this comes before lockFile closes
    // at the end of the function.
    ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
}

QMap<QString, QByteArray> workingTreeStageAndHead(const TemporaryRepository& repository)
{
    QMap<QString, QByteArray> files;
    QDirIterator iterator(repository.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (iterator.hasNext()) {
        const QString path = QDir(repository.path()).relativeFilePath(iterator.next());
        if (!path.startsWith(QStringLiteral(".git/")))
            files.insert(path, repository.readFile(path));
    }
    // The angle brackets keep these two entries apart from ordinary file paths in the same map.
    files.insert(QStringLiteral("<stage>"), repository.git({"ls-files", "-s"}).toUtf8());
    int detached = 0;
    // On a detached HEAD symbolic-ref prints nothing, so the entry is the commit alone; on a
    // branch it is the reference name followed by the commit.
    files.insert(QStringLiteral("<HEAD>"), runGit(repository.path(), {"symbolic-ref", "-q", "HEAD"}, {}, &detached).toUtf8()
                                               + repository.revParse("HEAD").toUtf8());
    return files;
}

namespace {

class QuietWatcher : public GCChangeWatcher {
public:
    void addPaths(const QStringList& paths) override { m_paths += paths; }
    void removePaths(const QStringList& paths) override
    {
        // Removes every copy, so a path that was added twice is gone after one removal.
        for (const QString& path : paths)
            m_paths.removeAll(path);
    }
    QStringList watchedPaths() const override { return m_paths; }

private:
    QStringList m_paths;
};

// Ignores the interval and only remembers whether it was started, so isActive() answers as a
// running timer would.
class FlushOnlyTimer : public GCUpdateTimer {
public:
    void start(int) override { m_active = true; }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

private:
    bool m_active = false;
};

}

// Each call makes a new watcher and timer, because the environment owns them and they cannot be
// shared between models.
GCLiveRepository::Environment quietLiveRepositoryEnvironment()
{
    GCLiveRepository::Environment environment;
    environment.watcher = std::make_unique<QuietWatcher>();
    environment.timer = std::make_unique<FlushOnlyTimer>();
    return environment;
}

RepositoryModelTest::RepositoryModelTest()
{
    notificationCenter->addObserver(VirtualizedRepository::gitDataDidChangeNotification, nullptr,
                                    [this](const Notification& notification) {
                                        // Only the address is kept, for comparison and not for
                                        // use, so the list does not keep a model alive.
                                        postedSenders.append(notification.object.address());
                                    });
}

std::shared_ptr<VirtualizedRepository> RepositoryModelTest::openModel(bool createNew)
{
    return openModel(repository.path(), createNew);
}

std::shared_ptr<VirtualizedRepository> RepositoryModelTest::openModel(const QString& path, bool createNew)
{
    // No credentials provider is given here, so a remote that asks for credentials is refused.
    VirtualizedRepository::Services services{notificationCenter, scheduler, quietLiveRepositoryEnvironment()};
    return VirtualizedRepository::make(QUrl::fromLocalFile(path), host, createNew, std::move(services));
}

void RepositoryModelTest::setGitIdentity()
{
    repository.git({"config", "user.name", "Ada Tester"});
    repository.git({"config", "user.email", "ada@example.com"});
}

void RepositoryModelTest::deliverChange(VirtualizedRepository& model)
{
    // The change has to be announced before the flush, which delivers only what is already
    // pending.
    model.liveRepository().notifyRepositoryChanged();
    model.liveRepository().flushUpdateTimer();
}

void RepositoryModelTest::waitForTags(const VirtualizedRepository& model)
{
    EXPECT_TRUE(turnUntil([&] { return model.areTagsLoaded(); })) << "the tags never arrived";
}

int RepositoryModelTest::gitDataChangeCount(const VirtualizedRepository& model) const
{
    return int(postedSenders.count(static_cast<const void*>(&model)));
}

QStringList RepositoryModelTest::gitFirstParentChain(const QString& revision) const
{
    const QString listed = repository.git({"rev-list", "--first-parent", revision});
    // Splitting an empty string would give a list with one empty entry instead of an empty list.
    return listed.isEmpty() ? QStringList() : listed.split('\n');
}

QStringList RepositoryModelTest::sha1s(const std::vector<PhysicalCommit>& commits)
{
    QStringList result;
    for (const PhysicalCommit& commit : commits)
        result.append(commit.sha1());
    return result;
}

void RepositoryModelTest::commitMergedSideBranch()
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.git({"checkout", "-q", "-b", "side"});
    repository.commitFiles("C", {{"c", "1"}});
    repository.commitFiles("D", {{"c", "2"}});
    repository.git({"checkout", "-q", "main"});
    repository.commitFiles("B", {{"b", "1"}});
    // main is checked out here, so the first parent of M is B and the second is D. A first-parent
    // walk goes M, B, A and skips C and D.
    repository.git({"merge", "-q", "--no-ff", "-m", "M", "side"});
}
