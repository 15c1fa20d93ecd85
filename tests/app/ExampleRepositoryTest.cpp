/*
 * Checks the bundled example repository from making a copy to deleting it, and the archive
 * unpacking behind it. The document tests open a copy through the fixture's controller or the
 * application and compare what the window shows with what git itself reports. The removal test
 * hands removeCopy paths that must be left alone before one that must go. The archive tests build
 * tar data in memory with tarArchive, pass it to extractArchive, and then look at the disk to see
 * what was written. Copies sit two folders deep inside a temporary folder of their own, so
 * cleaning up means going two levels above the copy.
 */
#include "app/ExampleRepository.h"
#include "app/QuilvoApplication.h"
#include "app/QuilvoDocumentController.h"
#include "app/RepositoryDocument.h"
#include "history/VirtualHistory.h"
#include "repository/VirtualizedRepository.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/DocumentTestFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

namespace {

// Recent documents and the example ---------------------------------------------------------------------------------

TEST_F(DocumentTest, TheExampleOpensAndIsNeverARecentDocument)
{
    // An ordinary repository is opened first, so the recent list has one known entry and the
    // example's absence from it can be seen.
    TemporaryRepository repository;
    repository.commitAll("First");
    ASSERT_TRUE(open(repository.path()));

    const QUrl example = QuilvoDocumentController::makeExampleRepository();
    EXPECT_TRUE(ExampleRepository::isTemporaryExample(example));
    const auto document = open(example.toLocalFile());
    ASSERT_TRUE(document && document->repository());
    EXPECT_TRUE(alerts.shown().isEmpty());
    // The raw title keeps Qt's [*] placeholder, which Qt replaces with the modified mark only when
    // it draws the title.
    EXPECT_EQ(document->window()->windowTitle(), "Example repository[*]");
    EXPECT_GE(document->repository()->cachedPhysicalHeadCommits().size(), 3u);
    EXPECT_EQ(runGit(example.toLocalFile(), {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
    EXPECT_EQ(runGit(example.toLocalFile(), {"branch", "--list", "feature/*", "--format=%(refname:short)"}),
              "feature/desserts");
    // The example was opened last, yet the list still holds just the first repository.
    EXPECT_EQ(controller->recentDocumentURLs(), QList<QUrl>{QUrl::fromLocalFile(repository.path())});

    // Every example is a fresh copy of its own.
    const QUrl another = QuilvoDocumentController::makeExampleRepository();
    EXPECT_NE(another, example);
    // Taking path() twice climbs from the copy to the temporary folder around it; removing only
    // the copy would leave its two parent folders behind.
    QDir(QFileInfo(QFileInfo(example.toLocalFile()).path()).path()).removeRecursively();
    QDir(QFileInfo(QFileInfo(another.toLocalFile()).path()).path()).removeRecursively();
}

// Opening the example from the application selects its branch's oldest commit; its copy goes when the program ends.
TEST_F(DocumentWithAreasTest, TheExampleOpensWithItsOldestCommitSelected)
{
    QuilvoApplication application(services.notificationCenter, BuildInfo{std::nullopt, "7", "Quilvo"});
    application.setDocumentController(controller.get());
    application.openExampleRepository();
    ASSERT_EQ(controller->documents().size(), 1u);
    const std::shared_ptr<RepositoryDocument> document = controller->documents().front();
    ASSERT_TRUE(document->repository() && document->window());
    const VirtualHistory history = document->repository()->history();
    // Stops the test before the index below is worked out, so that index cannot become negative.
    ASSERT_GE(history.projectedCommitCount(), 3u);
    // The history is ordered newest first, so with 3 commits the oldest is at index 2.
    const AnyCommit oldest = history.projectedCommitAt(history.projectedCommitCount() - 1);
    const QString copy = document->folderURL()->toLocalFile();
    // A commit without parents is a root, so git names the oldest commit independently of the
    // history model. Only the first message line is compared, because %s prints the subject alone.
    EXPECT_EQ(runGit(copy, {"log", "--format=%s", "--max-parents=0", "HEAD"}),
              oldest.message().trimmed().section(QLatin1Char('\n'), 0, 0));
    auto* window = qobject_cast<RepositoryWindowController*>(document->window());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->repositoryViewController()->timelineViewController()->selection(),
              (TimelineSelection{TimelineSelection::Commits{{oldest.lineageID()}}}));

    EXPECT_EQ(application.exampleCopies(), QList<QUrl>{*document->folderURL()});
    // The document is closed before its folder is deleted, so no open window is left on a
    // repository that has gone.
    document->close();
    application.removeExampleCopies();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(QFileInfo(copy).path()).path())) << "the temporary folder made for it";
    // Detaches the fixture's controller before the local application object goes out of scope.
    application.setDocumentController(nullptr);
}

// Only a copy laid out as the example's copies are, in the temporary folder, is ever removed.
TEST(ExampleCopyRemovalTest, OnlyACopyMadeForTheExampleIsRemoved)
{
    QTemporaryDir user(QDir(QDir::tempPath()).filePath("lookalike-XXXXXX"));
    // The lookalike lies under the temporary folder and ends in plausible folder names, so neither
    // of these may be enough to have it deleted.
    const QString lookalike = user.filePath("TemporaryItems/Example repository");
    ASSERT_TRUE(QDir().mkpath(lookalike));
    ExampleRepository::removeCopy(QUrl::fromLocalFile(lookalike));
    EXPECT_TRUE(QFileInfo::exists(lookalike));

    const QUrl made = ExampleRepository::make();
    // This is the folder directly around the copy. Passing it to removeCopy must do nothing, even
    // though it is part of a genuine copy's layout.
    const QString items = QFileInfo(made.toLocalFile()).path();
    ExampleRepository::removeCopy(QUrl::fromLocalFile(items));
    EXPECT_TRUE(QFileInfo::exists(made.toLocalFile())) << "not a copy itself";
    ExampleRepository::removeCopy(made);
    // Removing the copy also takes away the outermost folder made for it, two levels up.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(items).path()));
}

// Archive extraction -----------------------------------------------------------------------------------------------

struct ArchiveEntry {
    QByteArray path;
    QByteArray content;
    // A non-empty target turns the entry into a symbolic link. Leave content empty then, because
    // tarArchive sets a size only for regular files.
    QByteArray symlinkTarget;
};

// Writes the entries in the given order into a tar held in memory. Paths and link targets go in
// unchanged, so a test can include ones that climb out of the destination. Parent folders get no
// entries of their own.
QByteArray tarArchive(const QList<ArchiveEntry>& entries)
{
    // The buffer is fixed at 1 MiB (1 << 20 = 1048576 bytes) and does not grow, so headers,
    // contents and padding must all fit in it.
    QByteArray buffer(1 << 20, '\0');
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_memory(writer, buffer.data(), size_t(buffer.size()), &used);
    for (const ArchiveEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.constData());
        if (!item.symlinkTarget.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.symlinkTarget.constData());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The header records the size, so it has to be set before the header is written.
            archive_entry_set_size(entry, item.content.size());
        }
        archive_write_header(writer, entry);
        if (!item.content.isEmpty())
            archive_write_data(writer, item.content.constData(), size_t(item.content.size()));
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and brings the used count up to date; truncating
    // earlier could cut the data short.
    archive_write_close(writer);
    archive_write_free(writer);
    buffer.truncate(qsizetype(used));
    return buffer;
}

struct HostileArchiveCase {
    const char* name;
    QList<ArchiveEntry> entries;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const HostileArchiveCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class HostileArchiveTest : public ::testing::TestWithParam<HostileArchiveCase> {};

TEST_P(HostileArchiveTest, IsRefusedAndWritesNothingOutside)
{
    QTemporaryDir base;
    const QString outside = QDir(base.path()).filePath("outside");
    QDir().mkpath(outside);
    QList<ArchiveEntry> entries = GetParam().entries;
    for (ArchiveEntry& entry : entries) {
        // The absolute path is known only at run time, so the cases carry a marker that is filled
        // in here, on a copy because the parameter is const.
        entry.path.replace("@OUTSIDE@", outside.toUtf8());
        entry.symlinkTarget.replace("@OUTSIDE@", outside.toUtf8());
    }
    const QString destination = QDir(base.path()).filePath("Example repository");
    EXPECT_THROW(ExampleRepository::extractArchive(tarArchive(entries), destination), std::exception);
    EXPECT_TRUE(QDir(outside).isEmpty()) << QDir(outside).entryList().join(", ").toStdString();
    // The destination is a direct child of the base folder, so an entry named ../escaped would
    // land exactly here.
    EXPECT_FALSE(QFileInfo::exists(QDir(base.path()).filePath("escaped")));
    // Holds even where a valid README comes before the bad entry: a refused archive leaves no
    // partly filled folder.
    EXPECT_FALSE(QFileInfo::exists(destination));
}

// The paths leave the destination in different ways. For example, a/../../escaped goes into a,
// back to the destination, then up to the base folder. The link at a/b/link resolves from a/b
// through a, a/sub, a, the destination and the base folder to escaped there. The two cases with an
// absolute link and nothing written through it show that the link alone is enough for refusal.
INSTANTIATE_TEST_SUITE_P(
    Entries, HostileArchiveTest,
    ::testing::Values(HostileArchiveCase{"ParentFolder", {{"README", "ok\n", {}}, {"../escaped", "x\n", {}}}},
                      HostileArchiveCase{"ParentInside", {{"a/../../escaped", "x\n", {}}}},
                      HostileArchiveCase{"AbsolutePath", {{"@OUTSIDE@/absolute", "x\n", {}}}},
                      HostileArchiveCase{"ThroughALink", {{"link", {}, "@OUTSIDE@"}, {"link/through", "x\n", {}}}},
                      HostileArchiveCase{"LinkToAnAbsolutePath", {{"README", "ok\n", {}}, {"link", {}, "@OUTSIDE@"}}},
                      HostileArchiveCase{"LinkClimbingOut", {{"link", {}, "../escaped"}}},
                      HostileArchiveCase{"NestedLinkClimbingOut", {{"a/b/link", {}, "../sub/../../../escaped"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExampleArchiveTest, LinksThatStayInsideAreExtracted)
{
    QTemporaryDir base;
    const QString destination = QDir(base.path()).filePath("Example repository");
    ExampleRepository::extractArchive(
        tarArchive({{"README", "ok\n", {}}, {"a/b/link", {}, "../../README"}, {"here", {}, "./a/./b"}}), destination);
    EXPECT_EQ(QFileInfo(QDir(destination).filePath("a/b/link")).symLinkTarget(), QDir(destination).filePath("README"));
    EXPECT_EQ(QFileInfo(QDir(destination).filePath("here")).symLinkTarget(), QDir(destination).filePath("a/b"));
}

TEST(ExampleArchiveTest, AnUnreadableArchiveIsAnErrorNotAnEmptyFolder)
{
    QTemporaryDir base;
    const QString destination = QDir(base.path()).filePath("Example repository");
    EXPECT_THROW(ExampleRepository::extractArchive("this is not a tar archive", destination), std::exception);
    EXPECT_FALSE(QFileInfo::exists(destination));
    // This archive is valid, so the refusal comes from the destination being a relative path.
    EXPECT_THROW(ExampleRepository::extractArchive(tarArchive({{"a", "x", {}}}), "relative/folder"), std::exception);
}

} // namespace
