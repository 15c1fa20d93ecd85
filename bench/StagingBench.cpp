// Staging one line of a long file, and many whole files at once beside `git add` of the same files.

#include "bench/BenchGit.h"
#include "gitkit/GCRepository.h"
#include "gitkit/GCStaging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("could not write a file");
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// A committed repository; its index is put back after each measured step.
struct StagingRepository {
    QTemporaryDir folder;
    QByteArray savedIndex;

    void commit()
    {
        git({"init", "-q", "-b", "main"});
        // No packing behind the benchmark's back while it measures or removes the folder.
        git({"config", "gc.auto", "0"});
        git({"config", "maintenance.auto", "false"});
        git({"add", "-A"});
        git({"commit", "-q", "-m", "Base"});
        // Let the index record settled stat data, so that neither side pays for racy entries.
        git({"update-index", "--refresh"});
    }
    QByteArray git(const QStringList& arguments, const QByteArray& input = {}) const
    {
        return runGitIn(folder.path(), arguments, input, isolatedGitEnvironment());
    }
    void saveIndex() { savedIndex = readFile(folder.path() + "/.git/index"); }
    void restoreIndex() const { writeFile(folder.path() + "/.git/index", savedIndex); }
};

QByteArray longFile(int lines, int changeEvery, bool changed)
{
    QByteArray text;
    for (int line = 1; line <= lines; ++line) {
        text += "line " + QByteArray::number(line);
        if (changed && line % changeEvery == 0)
            text += " changed";
        text += '\n';
    }
    return text;
}

// A 20,000-line file with 1,000 changed lines; one of them is staged.
void BM_StageOneLineOfALongFileWithManyChanges(benchmark::State& state)
{
    StagingRepository fixture;
    const QString path = fixture.folder.path() + "/long.txt";
    writeFile(path, longFile(20'000, 20, false));
    fixture.commit();
    writeFile(path, longFile(20'000, 20, true));
    fixture.saveIndex();
    GCRepository repository = GCRepository::open(fixture.folder.path());
    const GCLineFilter middleLine = [](GCLineDiffChange, std::optional<int> oldNumber, std::optional<int> newNumber) {
        return oldNumber == 10'000 || newNumber == 10'000;
    };
    for (auto _ : state) {
        const GCIndex index = repository.readRepositoryIndex();
        GCAddLinesInWorkingDirectoryFile(repository, "long.txt", index, middleLine);
        repository.writeRepositoryIndex(index);
        state.PauseTiming();
        fixture.restoreIndex();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StageOneLineOfALongFileWithManyChanges)->Unit(benchmark::kMillisecond);

/// 20,000 files in 200 folders, of which the first `changed` are changed after the commit.
struct ManyFiles {
    StagingRepository fixture;
    QList<QByteArray> changedPaths;

    explicit ManyFiles(int changed)
    {
        for (int number = 0; number < 20'000; ++number) {
            const QByteArray path = "folder" + QByteArray::number(number % 200) + "/file" + QByteArray::number(number) + ".txt";
            writeFile(fixture.folder.path() + '/' + QString::fromUtf8(path), "file " + QByteArray::number(number) + "\n");
            if (number < changed)
                changedPaths.append(path);
        }
        fixture.commit();
        for (const QByteArray& path : changedPaths)
            writeFile(fixture.folder.path() + '/' + QString::fromUtf8(path), "changed\n");
        fixture.saveIndex();
    }
};

void BM_StageThousandFiles(benchmark::State& state)
{
    ManyFiles files(1'000);
    GCRepository repository = GCRepository::open(files.fixture.folder.path());
    for (auto _ : state) {
        GCAddFilesToIndex(repository, files.changedPaths);
        state.PauseTiming();
        files.fixture.restoreIndex();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StageThousandFiles)->Unit(benchmark::kMillisecond);

void BM_GitAddThousandFiles(benchmark::State& state)
{
    ManyFiles files(1'000);
    QByteArray pathList;
    for (const QByteArray& path : files.changedPaths)
        pathList += path + '\n';
    for (auto _ : state) {
        files.fixture.git({"--literal-pathspecs", "add", "--pathspec-from-file=-"}, pathList);
        state.PauseTiming();
        files.fixture.restoreIndex();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GitAddThousandFiles)->Unit(benchmark::kMillisecond);

} // namespace
