// Later looks at a working directory that changed, made by the same repository object: each must find exactly what
// a fresh look and Git's own status find, whether it brings the previous look's index up to date in place or builds
// a new one.

#include "gitkit/GCLiveRepository.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A repository that looks again after every change must find exactly what a new repository object finds.
TEST(GCLiveRepositorySnapshot, AWarmLookAfterRandomChangesMatchesAFreshOne)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{".gitignore", "*.log\nbuild/\n"}, {"a/x", "ax\n"}, {"a/b/y", "aby\n"}, {"c/z", "cz\n"},
                                    {"a/b/d/e/f/g/h/x", "deep\n"}});
    const QStringList folders {"", "a/", "a/b/", "a/b/d/", "a/b/d/e/f/g/h/", "c/", "build/", "e/", "u/v/w/"};
    const QStringList names {"x", "y", "z", "w.log"};
    const QStringList linkTargets {"../c", "b", "d/e", "missing", "/"};
    std::mt19937 random(20261214);
    auto pick = [&](const QStringList& list) { return list[static_cast<qsizetype>(random() % static_cast<unsigned>(list.size()))]; };
    auto describe = [](const GCLiveRepository& repository) {
        QStringList lines;
        repository.workingDirectoryContent()->enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) {
            lines.append(QString::fromUtf8(file.path) + u' ' + QString::number(static_cast<int>(file.mode)) + u' ' + file.SHA1);
        });
        QStringList ignored = *repository.existingIgnoredPaths();
        ignored.sort();
        return lines.join(u'\n') + QStringLiteral("\nignored: ") + ignored.join(u' ');
    };
    // Written files mostly get an older modification time, so that their stat data is trusted and reused by the
    // next look; a few seconds of choice make two writes of one size sometimes share the second. The others get
    // the current whole second, the one in which the look is taken, as a file system without nanoseconds would.
    auto write = [&](const QString& path, const QByteArray& content) {
        fixture.writeFile(path, content);
        const bool sameSecond = random() % 4 == 0;
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - (sameSecond ? 0 : 10 + static_cast<time_t>(random() % 3));
        times[0].tv_nsec = times[1].tv_nsec = sameSecond ? 0 : static_cast<long>(random() % 1000000000);
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(fixture.filePath(path)).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    auto writeMany = [&](const QString& folder, int count) {
        for (int number = 0; number < count; ++number)
            write(folder + QStringLiteral("many") + QString::number(number), QByteArray::number(number % 7) + "\n");
    };
    writeMany(QStringLiteral("u/v/w/"), 150);
    writeMany(QStringLiteral("a/b/d/e/f/g/h/"), 50);

    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    QStringList log;
    for (int step = 0; step < 80; ++step) {
        const int changeCount = 1 + static_cast<int>(random() % 3);
        for (int change = 0; change < changeCount; ++change) {
            const QString path = pick(folders) + pick(names);
            const QFileInfo info(fixture.filePath(path));
            const bool link = info.isSymLink();
            switch (random() % 13) {
            case 0:
            case 1:  // an edit of the same size keeps the size and maybe the second: only the content tells
                if (!info.isDir() && !link) {
                    write(path, (random() % 2 ? "one\n" : "two\n"));
                    log.append(QStringLiteral("write ") + path);
                }
                break;
            case 2:
                if (info.isFile() || link) {
                    fixture.removeFile(path);
                    log.append(QStringLiteral("remove ") + path);
                }
                break;
            case 3:  // a file becomes a folder and back
                if (link) {
                    break;
                } else if (info.isDir()) {
                    QDir(info.filePath()).removeRecursively();
                    write(path, "was a folder\n");
                    log.append(QStringLiteral("folder to file ") + path);
                } else {
                    fixture.removeFile(path);
                    write(path + QStringLiteral("/inner"), "was a file\n");
                    log.append(QStringLiteral("file to folder ") + path);
                }
                break;
            case 4: {  // a whole folder goes
                const QString folder = pick(folders);
                if (!folder.isEmpty()) {
                    QDir(fixture.filePath(folder)).removeRecursively();
                    log.append(QStringLiteral("remove folder ") + folder);
                }
                break;
            }
            case 5:
                fixture.git({"add", "-A"});
                log.append(QStringLiteral("add all"));
                break;
            case 6:
                fixture.git({"add", "-A"});
                fixture.git({"commit", "-q", "--allow-empty", "-m", "Step"});
                log.append(QStringLiteral("commit"));
                break;
            case 7: {  // the ignore rules change
                const QByteArray rules = random() % 2 ? "*.log\nbuild/\n" : "x\na/b/\n";
                write(".gitignore", rules);
                log.append(QStringLiteral("ignore ") + QString::fromUtf8(rules).replace(u'\n', u' '));
                break;
            }
            case 8:  // a symbolic link, often to a folder, takes the place of a file
                if (!info.isDir() || link) {
                    const QString target = pick(linkTargets);
                    QFile::remove(info.filePath());
                    QDir().mkpath(info.path());
                    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(info.filePath()).constData()), 0);
                    log.append(QStringLiteral("link ") + path + QStringLiteral(" to ") + target);
                }
                break;
            case 9: {  // many untracked files appear deep down
                const QString folder = pick(folders) + QStringLiteral("n/o/p/");
                if (!QFileInfo(fixture.filePath(folder)).isSymLink()) {
                    writeMany(folder, 40);
                    log.append(QStringLiteral("many files in ") + folder);
                }
                break;
            }
            case 10: {  // a repository of its own appears, empty or not
                const QString folder = pick(folders) + QStringLiteral("r/");
                if (!QFileInfo(fixture.filePath(folder)).exists() && !QFileInfo(QFileInfo(fixture.filePath(folder)).path()).isSymLink()) {
                    QDir().mkpath(fixture.filePath(folder + QStringLiteral(".git")));
                    if (random() % 2)
                        write(folder + pick(names), "nested\n");
                    log.append(QStringLiteral("repository in ") + folder);
                }
                break;
            }
            case 11:  // ignored files are tracked all the same, and their folders then looked into
                fixture.gitExitCode({"add", "-f", "--ignore-errors", "."});
                log.append(QStringLiteral("add all, ignored too"));
                break;
            case 12: {  // a folder's own ignore rules change
                const QString folder = pick(folders);
                if (!QFileInfo(fixture.filePath(folder)).isSymLink() && !QFileInfo(fixture.filePath(folder + QStringLiteral(".gitignore"))).isDir()) {
                    const QByteArray rules = random() % 2 ? "y\n" : "!w.log\nz/\n";
                    write(folder + QStringLiteral(".gitignore"), rules);
                    log.append(QStringLiteral("rules in ") + folder);
                }
                break;
            }
            }
        }
        repository->notifyWorkingDirectoryChanged();
        repository->updateWorkingDirectoryCache();
        ASSERT_TRUE(repository->workingDirectoryContent()) << log.join(u'\n').toStdString();
        auto fresh = GCLiveRepository::openExisting(fixture.path());
        fresh->updateWorkingDirectoryCache();
        ASSERT_TRUE(fresh->workingDirectoryContent());
        ASSERT_EQ(describe(*repository), describe(*fresh)) << "after step " << step << ":\n" << log.join(u'\n').toStdString();
    }
}

// A look after a change brings the previous look's index up to date in place when nothing else holds it, and builds
// a new one when something does: either way it must hold what a fresh look and Git find, and a snapshot someone
// held must keep what it had.
TEST(GCLiveRepositorySnapshot, ALookAfterEditsAddsDeletesAndTypeChangesMatchesGitAndLeavesAHeldSnapshotAlone)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{".gitignore", "*.log\n"}, {"a.txt", "one\n"}, {"b.txt", "b\n"}, {"dir/c.txt", "c\n"},
                                    {"dir/d.txt", "d\n"}, {"kind", "a file\n"}, {"tree/x", "x\n"}, {"tree/deep/y", "y\n"},
                                    {"tool", "#!/bin/sh\n"}});
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    // What Git finds: every file it would list as tracked or untracked, with the blob it would store.
    auto gitFiles = [&] {
        QStringList lines;
        const QString listed = fixture.git({"ls-files", "--cached", "--others", "--exclude-standard", "--deduplicate"});
        for (const QString& path : listed.split(u'\n', Qt::SkipEmptyParts)) {
            const QFileInfo info(fixture.filePath(path));
            if (info.isSymLink()) {  // a link is stored as its target
                char target[256];
                const ssize_t length = readlink(QFile::encodeName(info.filePath()).constData(), target, sizeof target);
                lines.append(path + u' ' + fixture.git({"hash-object", "--stdin"}, QByteArray(target, length)));
            }
            else if (info.isFile())  // not a tracked path that is gone or now a folder
                lines.append(path + u' ' + fixture.git({"hash-object", "--", path}));
        }
        lines.sort();
        return lines.join(u'\n').toStdString();
    };
    auto files = [](const GCIndex& index) {
        QStringList lines;
        index.enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) { lines.append(QString::fromUtf8(file.path) + u' ' + file.SHA1); });
        return lines.join(u'\n').toStdString();
    };
    auto look = [&](const char* round) {
        repository->notifyWorkingDirectoryChanged();
        repository->updateWorkingDirectoryCache();
        ASSERT_TRUE(repository->workingDirectoryContent()) << round;
        auto fresh = GCLiveRepository::openExisting(fixture.path());
        fresh->updateWorkingDirectoryCache();
        EXPECT_EQ(files(*repository->workingDirectoryContent()), files(*fresh->workingDirectoryContent())) << round;
        EXPECT_EQ(*repository->existingIgnoredPaths(), *fresh->existingIgnoredPaths()) << round;
        EXPECT_EQ(files(*repository->workingDirectoryContent()), gitFiles()) << round;
    };
    auto makeLink = [&](const QString& path, const char* target) {
        QFile::remove(fixture.filePath(path));
        ASSERT_EQ(symlink(target, QFile::encodeName(fixture.filePath(path)).constData()), 0);
    };

    {
        // Someone holds the snapshot across the change: an edit of the same size, files added beside others and in a
        // new folder, a file deleted, a file that becomes a folder, a folder that becomes a file, a file that becomes
        // a link, an ignored file and a file that loses its executable bit.
        const GCIndex held = *repository->workingDirectoryContent();
        const std::string heldFiles = files(held);
        ASSERT_TRUE(QFile::setPermissions(fixture.filePath("tool"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        fixture.git({"add", "tool"});
        fixture.writeFile("a.txt", "two\n");
        fixture.writeFile("new.txt", "new\n");
        fixture.writeFile("dir/e.txt", "e\n");
        fixture.writeFile("fresh/inner/z", "z\n");
        fixture.writeFile("noise.log", "ignored\n");
        fixture.removeFile("b.txt");
        fixture.removeFile("kind");
        fixture.writeFile("kind/inner", "now a folder\n");
        ASSERT_TRUE(QDir(fixture.filePath("tree")).removeRecursively());
        fixture.writeFile("tree", "now a file\n");
        makeLink("dir/d.txt", "c.txt");
        ASSERT_TRUE(QFile::setPermissions(fixture.filePath("tool"), QFile::ReadOwner | QFile::WriteOwner));
        look("while a snapshot is held");
        EXPECT_EQ(files(held), heldFiles);
        EXPECT_NE(*repository->workingDirectoryContent(), held);
    }

    // Nothing holds it now: the same kinds of change the other way round, and a change in a folder that stays as it was.
    makeLink("a.txt", "dir");
    fixture.removeFile("new.txt");
    ASSERT_TRUE(QDir(fixture.filePath("fresh")).removeRecursively());
    ASSERT_TRUE(QDir(fixture.filePath("kind")).removeRecursively());
    fixture.writeFile("kind", "a file again\n");
    fixture.removeFile("tree");
    fixture.writeFile("tree/x", "x again\n");
    fixture.removeFile("dir/d.txt");
    fixture.writeFile("dir/d.txt", "d as a file\n");
    fixture.writeFile("b.txt", "b\n");
    look("with nothing held");

    fixture.writeFile("dir/c.txt", "C\n");
    look("after one edit");
}

} // namespace
