#include "tests/editor/EditorTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "editor/EditorFileOverviewViewController.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Status = EditorViewFile::StageStatus::Case;

/// The editor builds the list of the working directory on a worker from its first entry on.
class EditorFileListBuildTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        repository.commitFiles("Base", {{"kept", "k\n"}, {"edited", "e\n"}, {"removed", "r\n"}, {"staged", "s\n"}});
        repository.writeFile("edited", "edited\n");
        QFile::remove(repository.filePath("removed"));
        repository.writeFile("staged", "staged\n");
        repository.writeFile("new/added", "added\n");
        repository.git({"add", "staged", "new/added"});
        for (int folder = 0; folder < 10; ++folder) {
            for (int file = 0; file < 50; ++file)
                repository.writeFile(QStringLiteral("junk/d%1/f%2.txt").arg(folder).arg(file),
                                     QStringLiteral("junk %1 %2\n").arg(folder).arg(file).toUtf8());
        }
        openEditor();
        editor->setBackgroundFileListEntryCount(1);
    }

    /// Lets the event loop run until no build of any editor runs and its end was heard; a minute at most, so
    /// that a fault fails the test instead of hanging it.
    static bool finishBuilds(const std::function<bool()>& done)
    {
        QElapsedTimer waited;
        waited.start();
        const auto finished = [&] {
            const bool isDone = done();
            return isDone && EditorViewController::runningFileListBuilds() == 0;
        };
        while (!finished() && waited.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        return finished();
    }

    bool finishBuilds()
    {
        return finishBuilds([this] { return !editor->isBuildingFileList(); });
    }

    QStringList shownPaths() const
    {
        QStringList paths;
        for (const EditorViewFile& file : editor->fileOverviewViewController()->subject().files)
            paths << QString::fromUtf8(file.path);
        paths.sort();
        return paths;
    }

    /// Shows the working directory's list as the worker builds it; from then on, the working directory is read again
    /// on a thread after each change.
    GCLiveRepository& showListAndLookOnAThread()
    {
        setGitIdentity();
        editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
        EXPECT_TRUE(finishBuilds());
        GCLiveRepository& live = model->liveRepository();
        live.setBackgroundLookEntryCount(1);
        return live;
    }

    /// Ends the look that the last change set off, as the end of its thread would; the list of what it read is then
    /// built on the worker.
    void endLookAfterChange()
    {
        GCLiveRepository& live = model->liveRepository();
        live.flushUpdateTimer();
        EXPECT_TRUE(live.isLookingAhead());
        live.finishLookingAhead();
        EXPECT_TRUE(editor->isBuildingFileList());
    }

    /// A folder's rule file made a pipe nobody writes to yet: a look of the working directory waits on it until
    /// it is released. Removed with this.
    class HeldLook {
    public:
        explicit HeldLook(const QString& ruleFile)
            : m_pipe(QFile::encodeName(ruleFile))
            , m_made(mkfifo(m_pipe.constData(), 0600) == 0)
        {
        }
        HeldLook(const HeldLook&) = delete;
        HeldLook& operator=(const HeldLook&) = delete;
        ~HeldLook() { QFile::remove(QString::fromLocal8Bit(m_pipe)); }
        bool made() const { return m_made; }
        void release() const
        {
            if (const int writer = ::open(m_pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0)
                ::close(writer);
        }

    private:
        QByteArray m_pipe;
        bool m_made;
    };
    HeldLook holdLooks() const { return HeldLook(repository.filePath(QStringLiteral("junk/.gitignore"))); }

    /// The row of the file in the file overview, -1 when it is not listed.
    int shownRow(const QByteArray& path) const
    {
        const EditorViewFiles& files = editor->fileOverviewViewController()->subject().files;
        const auto file = std::find_if(files.begin(), files.end(), [&](const EditorViewFile& each) { return each.path == path; });
        return file == files.end() ? -1 : int(file - files.begin());
    }
    std::optional<Status> shownStatus(const QByteArray& path) const
    {
        const int row = shownRow(path);
        if (row < 0)
            return std::nullopt;
        return editor->fileOverviewViewController()->subject().files[size_t(row)].stageStatus.statusCase();
    }
    /// The stage checkbox of the file in the file overview; null when it is not listed.
    QCheckBox* checkbox(const QByteArray& path) const
    {
        EditorFileOverviewFileCellView* cell = editor->fileOverviewViewController()->cellAtRow(shownRow(path));
        return cell ? cell->stageCheckbox() : nullptr;
    }
    std::optional<Qt::CheckState> checkState(const QByteArray& path) const
    {
        const QCheckBox* box = checkbox(path);
        return box ? std::optional(box->checkState()) : std::nullopt;
    }
    bool isStaged(const QString& path) const
    {
        return repository.git({"diff", "--cached", "--name-only"}).split('\n').contains(path);
    }

    QStringList gitStatusPaths() const
    {
        QStringList paths;
        for (const QString& line : repository.git({"status", "--porcelain", "--untracked-files=all"}).split('\n', Qt::SkipEmptyParts))
            paths << line.mid(3);
        paths.sort();
        return paths;
    }
};

TEST_F(EditorFileListBuildTest, ListArrivesFromTheWorkerAsGitListsIt)
{
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    ASSERT_TRUE(editor->isBuildingFileList());
    ASSERT_TRUE(finishBuilds());
    EXPECT_EQ(shownPaths().size(), 504);
    EXPECT_EQ(shownPaths(), gitStatusPaths());
    EXPECT_EQ(editor->fileListBuildCount(), 1);
    const std::optional<EditorViewFile> staged = editor->viewFileForPath("staged");
    ASSERT_TRUE(staged.has_value());
    EXPECT_EQ(staged->stageStatus.statusCase(), Status::all);
    EXPECT_EQ(editor->viewFileForPath("junk/d9/f49.txt")->stageStatus.statusCase(), Status::none);

    editor->setSubjectIdentifier(std::nullopt);
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    EXPECT_FALSE(editor->isBuildingFileList());
    EXPECT_EQ(editor->fileListBuildCount(), 1);
    EXPECT_EQ(shownPaths(), gitStatusPaths());
}

TEST_F(EditorFileListBuildTest, AChangeDuringTheBuildShowsOnlyTheNewerList)
{
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    ASSERT_TRUE(editor->isBuildingFileList());
    repository.writeFile("late", "late\n");
    deliverChanges();
    ASSERT_TRUE(editor->isBuildingFileList());
    std::vector<QStringList> shown;
    ASSERT_TRUE(finishBuilds([&] {
        if (shown.empty() || shown.back() != shownPaths())
            shown.push_back(shownPaths());
        return !editor->isBuildingFileList();
    }));
    EXPECT_EQ(editor->fileListBuildCount(), 1);
    EXPECT_TRUE(shownPaths().contains(QStringLiteral("late")));
    EXPECT_EQ(shownPaths(), gitStatusPaths());
    // Nothing, then the newer list.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown.front().isEmpty());
}

TEST_F(EditorFileListBuildTest, ActionsWaitForTheBuild)
{
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    ASSERT_TRUE(editor->isBuildingFileList());
    const std::optional<EditorViewFile> untracked = editor->viewFileForPath("junk/d3/f7.txt");
    ASSERT_TRUE(untracked.has_value());
    EXPECT_FALSE(editor->isBuildingFileList());
    ASSERT_TRUE(finishBuilds());
    EXPECT_EQ(editor->fileListBuildCount(), 1);
    EXPECT_EQ(shownPaths(), gitStatusPaths());
}

// While a large working directory is read again on a thread, the list on show stays, and what is done to its files
// waits for what they now are.
TEST_F(EditorFileListBuildTest, TheListStaysWhileTheWorkingDirectoryIsReadAgain)
{
    setGitIdentity();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    ASSERT_TRUE(finishBuilds());
    const QStringList before = shownPaths();
    ASSERT_EQ(before, gitStatusPaths());
    GCLiveRepository& live = model->liveRepository();
    live.setBackgroundLookEntryCount(1);
    repository.writeFile("late", "late\n");
    // Before the notice is due, the list on show is not read again on the spot either.
    live.notifyWorkingDirectoryChanged();
    editor->updateSubjectDisplay();
    EXPECT_FALSE(live.workingDirectoryContent().has_value());
    EXPECT_EQ(shownPaths(), before);
    live.flushUpdateTimer();
    ASSERT_TRUE(live.isLookingAhead());
    editor->updateSubjectDisplay();
    EXPECT_EQ(shownPaths(), before);

    ASSERT_TRUE(live.isLookingAhead());
    EXPECT_TRUE(editor->viewFileForPath("late").has_value());
    editor->setFilesStaged({editor->fileURLForPath("edited")}, true);
    EXPECT_TRUE(repository.git({"diff", "--cached", "--name-only"}).split('\n').contains(QStringLiteral("edited")));
    const QStringList after = gitStatusPaths();
    ASSERT_TRUE(after.contains(QStringLiteral("late")));
    EXPECT_TRUE(finishBuilds([&] { return !live.isLookingAhead() && !editor->isBuildingFileList() && shownPaths() == after; }));
    EXPECT_EQ(editor->viewFileForPath("edited")->stageStatus.statusCase(), Status::all);
}

// What the user stages shows at once while the working directory is read again: the files as last read stand in
// until the look ends. The look is held up by a folder's rule file that is a pipe nobody writes to yet.
TEST_F(EditorFileListBuildTest, WhatIsStagedShowsBeforeTheLookEnds)
{
    GCLiveRepository& live = showListAndLookOnAThread();
    const HeldLook held = holdLooks();
    ASSERT_TRUE(held.made());

    editor->setFilesStaged({editor->fileURLForPath("edited")}, true);
    live.flushUpdateTimer();
    ASSERT_TRUE(live.isLookingAhead());
    editor->updateSubjectDisplay();
    EXPECT_TRUE(finishBuilds([&] { return shownStatus("edited") == Status::all; }));
    EXPECT_TRUE(live.isLookingAhead());

    EXPECT_TRUE(finishBuilds([&] {
        held.release();
        return !live.isLookingAhead() && !editor->isBuildingFileList();
    }));
    EXPECT_EQ(shownStatus("edited"), Status::all);
}

// A checkbox clicked while the working directory is read again acts on the list on show without waiting for the
// look, as long as no file clicked is a rename there. The look is held up by a pipe, which a guard opens after a
// while should the click wait after all.
TEST_F(EditorFileListBuildTest, ACheckboxClickDoesNotWaitForTheLook)
{
    GCLiveRepository& live = showListAndLookOnAThread();
    const HeldLook held = holdLooks();
    ASSERT_TRUE(held.made());
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::thread guard([&] {
        std::unique_lock waiting(lock);
        if (!done.wait_for(waiting, std::chrono::seconds(20), [&] { return finished; }))
            held.release();
    });
    const auto endGuard = qScopeGuard([&] {
        {
            const std::lock_guard ending(lock);
            finished = true;
        }
        done.notify_all();
        guard.join();
    });

    repository.writeFile("late", "late\n");
    live.notifyWorkingDirectoryChanged();
    live.flushUpdateTimer();
    ASSERT_TRUE(live.isLookingAhead());
    checkbox("edited")->click();
    EXPECT_TRUE(isStaged("edited"));
    EXPECT_TRUE(live.isLookingAhead()) << "the click did not wait for the look";
    checkbox("edited")->click();
    EXPECT_FALSE(isStaged("edited"));
    EXPECT_TRUE(live.isLookingAhead());

    EXPECT_TRUE(finishBuilds([&] {
        held.release();
        live.flushUpdateTimer();
        return !live.isLookingAhead() && !editor->isBuildingFileList() && shownRow("late") >= 0;
    }));
    EXPECT_EQ(shownPaths(), gitStatusPaths());
}

// A file's box shows what the click asked for until a list that includes the click arrives: also when the look that
// follows the click ends and the list on show, read before the click, is drawn again while the new one is built, and
// while lists come after a second click. The second click acts on what the box shows.
TEST_F(EditorFileListBuildTest, ACheckboxShowsTheClickUntilAListThatIncludesItArrives)
{
    GCLiveRepository& live = showListAndLookOnAThread();
    ASSERT_EQ(checkState("edited"), Qt::Unchecked);

    checkbox("edited")->click();
    EXPECT_EQ(checkState("edited"), Qt::Checked);
    EXPECT_TRUE(isStaged("edited"));
    // The look that the click set off ends; the list on show is drawn again while the one of the new stage is built.
    endLookAfterChange();
    ASSERT_EQ(shownStatus("edited"), Status::none);
    EXPECT_EQ(checkState("edited"), Qt::Checked);

    checkbox("edited")->click();
    EXPECT_FALSE(isStaged("edited"));
    EXPECT_EQ(checkState("edited"), Qt::Unchecked);
    // Whatever list comes while the look after the second click runs, the box shows that click.
    std::vector<Qt::CheckState> boxes;
    EXPECT_TRUE(finishBuilds([&] {
        boxes.push_back(checkState("edited").value_or(Qt::PartiallyChecked));
        live.flushUpdateTimer();
        return !live.isLookingAhead() && !editor->isBuildingFileList() && shownStatus("edited") == Status::none;
    }));
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), Qt::Unchecked), std::ptrdiff_t(boxes.size()));
    EXPECT_EQ(checkState("edited"), Qt::Unchecked);
    EXPECT_FALSE(isStaged("edited"));
    EXPECT_EQ(shownPaths(), gitStatusPaths());
}

// Each list built on the worker after another was shown says which of its files are the same as at their places
// there, as comparing them says; the file whose box was clicked is not.
TEST_F(EditorFileListBuildTest, AListBuiltAfterAClickSaysWhichFilesStayedTheSame)
{
    showListAndLookOnAThread();
    std::vector<EditorViewFiles> shown {editor->fileOverviewViewController()->subject().files};
    const auto record = [&] {
        const EditorViewFiles& now = editor->fileOverviewViewController()->subject().files;
        if (&now.vector() != &shown.back().vector())
            shown.push_back(now);
    };
    checkbox("edited")->click();
    endLookAfterChange();
    ASSERT_TRUE(finishBuilds([&] {
        record();
        return !editor->isBuildingFileList() && shownStatus("edited") == Status::all;
    }));
    record();
    ASSERT_GE(shown.size(), 2u);

    bool editedMarkedChanged = false;
    for (size_t list = 1; list < shown.size(); ++list) {
        const std::vector<char>* same = shown[list].sameAtTheSamePlaceIn(shown[list - 1]);
        ASSERT_TRUE(same) << list;
        ASSERT_EQ(same->size(), shown[list].size());
        EXPECT_FALSE(shown[list].sameAtTheSamePlaceIn(shown[0]) && list > 1) << "only after the list shown before";
        for (size_t file = 0; file < same->size(); ++file) {
            const bool really = file < shown[list - 1].size() && shown[list][file] == shown[list - 1][file];
            EXPECT_EQ(bool((*same)[file]), really) << shown[list][file].path.constData();
            if (shown[list][file].path == "edited" && !(*same)[file])
                editedMarkedChanged = true;
        }
    }
    EXPECT_TRUE(editedMarkedChanged);
}

// A click undone before a list that includes it arrives: once the undo is heard of, the box shows the list on show
// again, which was read before the click, rather than what the click asked for.
TEST_F(EditorFileListBuildTest, ACheckboxWhoseClickWasUndoneShowsTheListAgain)
{
    showListAndLookOnAThread();
    checkbox("edited")->click();
    ASSERT_EQ(checkState("edited"), Qt::Checked);
    endLookAfterChange();

    scheduler->advance(std::chrono::milliseconds(1));
    host->undoManager()->undo();
    EXPECT_FALSE(isStaged("edited"));
    endLookAfterChange();
    ASSERT_EQ(shownStatus("edited"), Status::none);
    EXPECT_EQ(checkState("edited"), Qt::Unchecked);

    EXPECT_TRUE(finishBuilds());
    EXPECT_EQ(checkState("edited"), Qt::Unchecked);
    EXPECT_EQ(shownPaths(), gitStatusPaths());
}

TEST_F(EditorFileListBuildTest, ClosingDuringTheBuildEndsCleanly)
{
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    ASSERT_TRUE(editor->isBuildingFileList());
    editor.reset();
    model.reset();
    EXPECT_TRUE(finishBuilds([] { return true; }));
}

} // namespace
