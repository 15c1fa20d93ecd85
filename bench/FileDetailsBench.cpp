// Opening the per-file diffs of the commit editor: a commit that changes a thousand files, and one huge file.

#include "bench/BenchModel.h"
#include "bench/BenchGit.h"
#include "bench/LargeRepository.h"
#include "bench/MainThreadStall.h"
#include "editor/EditorFileDetailsTableView.h"
#include "editor/EditorFileDetailsViewController.h"
#include "editor/EditorSingleFileDetailsViewController.h"
#include "editor/EditorViewController.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/EditorHunkView.h"
#include "repository/VirtualizedRepository.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace {

/// A repository whose second commit rewrites files; the first commit makes them.
struct CommitRepository {
    QTemporaryDir directory;
    QString commit;
};

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

/// `fileCount` files of forty lines, each changed in two places by the second commit; or, with `lineCount`, one
/// file of that many lines added by the second commit, each line `lineWidth` bytes long when that is given.
const CommitRepository& commitRepository(int fileCount, int lineCount, int lineWidth = 0)
{
    static std::map<std::tuple<int, int, int>, std::unique_ptr<CommitRepository>> repositories;
    auto& repository = repositories[{fileCount, lineCount, lineWidth}];
    if (repository)
        return *repository;
    repository = std::make_unique<CommitRepository>();
    const QString path = repository->directory.path();
    const QProcessEnvironment environment = isolatedGitEnvironment();
    runGitIn(path, {"init", "-q", "-b", "main"}, {}, environment);
    const auto lines = [lineWidth](int count, int changed) {
        QByteArray text;
        for (int line = 1; line <= count; ++line) {
            QByteArray content = (changed && (line == 5 || line == 30) ? "changed " : "line ") + QByteArray::number(line);
            if (lineWidth > content.size() + 1)
                content += ' ' + QByteArray(lineWidth - int(content.size()) - 2, 'x');
            text += content + "\n";
        }
        return text;
    };
    for (int file = 0; file < fileCount; ++file)
        writeFile(path + QStringLiteral("/src/m%1/file%2.c").arg(file / 100).arg(file), lines(40, false));
    writeFile(path + "/README", "base\n");
    runGitIn(path, {"add", "-A"}, {}, environment);
    runGitIn(path, {"commit", "-q", "-m", "Base"}, {}, environment);
    for (int file = 0; file < fileCount; ++file)
        writeFile(path + QStringLiteral("/src/m%1/file%2.c").arg(file / 100).arg(file), lines(40, true));
    if (lineCount > 0)
        writeFile(path + "/huge.txt", lines(lineCount, false));
    runGitIn(path, {"add", "-A"}, {}, environment);
    runGitIn(path, {"commit", "-q", "-m", "Change"}, {}, environment);
    repository->commit = QString::fromUtf8(runGitIn(path, {"rev-parse", "HEAD"}, {}, environment));
    return *repository;
}

using bench::openModel;

/// The editor in a window, showing nothing until the benchmark picks the commit.
struct ShownEditor {
    std::shared_ptr<VirtualizedRepository> model;
    EditorViewController editor;
    std::optional<EditorSubjectIdentifier> commit;

    explicit ShownEditor(const CommitRepository& repository)
        : model(openModel(repository.directory.path()))
    {
        editor.resize(1000, 800);
        editor.setRepository(model);
        editor.show();
        QApplication::processEvents();
        const QUuid lineage = model->lineageIDForSHA1(repository.commit);
        if (!lineage.isNull())
            commit = EditorSubjectIdentifier::commits({lineage});
    }

    /// Shows the commit and paints the file details once, as the first frame after the click would.
    void open()
    {
        editor.setSubjectIdentifier(commit);
        editor.fileDetailsViewController()->repaint();
    }
    /// Leaves nothing of the commit behind: the file details keep a file's content while the file is listed.
    void close()
    {
        editor.setSubjectIdentifier(std::nullopt);
        editor.fileDetailsViewController()->setSubject({});
        QApplication::processEvents();
    }
};

// From picking a commit that changes a thousand files to the file details' first paint.
void BM_FileDetailsOpenCommitOfThousandFiles(benchmark::State& state)
{
    ShownEditor shown(commitRepository(int(state.range(0)), 0));
    if (!shown.commit)
        return state.SkipWithError("no commit");
    for (auto _ : state) {
        shown.open();
        state.PauseTiming();
        if (shown.editor.fileDetailsViewController()->subject().files.size() != size_t(state.range(0)))
            state.SkipWithError("unexpected files");
        shown.close();
        state.ResumeTiming();
    }
    state.counters["files"] = double(state.range(0));
}
BENCHMARK(BM_FileDetailsOpenCommitOfThousandFiles)->Arg(1'000)->Unit(benchmark::kMillisecond);

// The file details alone, given the commit's thousand files as the editor hands them over: children, content
// decisions, row estimates and the first paint.
void BM_FileDetailsSubjectOfThousandFiles(benchmark::State& state)
{
    ShownEditor shown(commitRepository(int(state.range(0)), 0));
    if (!shown.commit)
        return state.SkipWithError("no commit");
    shown.open();
    auto* details = shown.editor.fileDetailsViewController();
    const EditorFileDetailsViewController::Subject subject = details->subject();
    for (auto _ : state) {
        details->setSubject(subject);
        details->repaint();
        state.PauseTiming();
        details->setSubject({});
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["files"] = double(subject.files.size());
}
BENCHMARK(BM_FileDetailsSubjectOfThousandFiles)->Arg(1'000)->Unit(benchmark::kMillisecond);

// A commit that adds one file of 20,000 lines: shown as too large, then with its hunk on request.
void BM_FileDetailsOpenHugeFile(benchmark::State& state)
{
    const bool showHunks = state.range(0) != 0;
    ShownEditor shown(commitRepository(0, 20'000));
    if (!shown.commit)
        return state.SkipWithError("no commit");
    for (auto _ : state) {
        shown.open();
        if (showHunks) {
            auto* details = shown.editor.fileDetailsViewController();
            for (size_t file = 0; file < details->subject().files.size(); ++file)
                details->childAt(file)->forceHunkDisplay();
            details->repaint();
        }
        state.PauseTiming();
        shown.close();
        state.ResumeTiming();
    }
    state.counters["lines"] = 20'000;
}
BENCHMARK(BM_FileDetailsOpenHugeFile)->ArgName("showHunks")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// From picking a commit that adds a 20 MB file of 200,000 lines to the file details' first paint: the file is shown
// as too large, however its hunks are made.
void BM_FileDetailsOpenTwentyMegabyteFile(benchmark::State& state)
{
    const CommitRepository& repository = commitRepository(0, 200'000, 100);
    ShownEditor shown(repository);
    if (!shown.commit)
        return state.SkipWithError("no commit");
    for (auto _ : state) {
        shown.open();
        state.PauseTiming();
        auto* details = shown.editor.fileDetailsViewController();
        if (details->subject().files.size() != 1 || !details->childAt(0)->viewContent().fallback())
            state.SkipWithError("the file is not shown as too large");
        shown.close();
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(QFileInfo(repository.directory.filePath("huge.txt")).size());
    state.counters["lines"] = 200'000;
}
BENCHMARK(BM_FileDetailsOpenTwentyMegabyteFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same file's hunks asked for, until they are in the file details and their view is painted; the longest the
// main thread went without turning its event loop meanwhile is reported as `stall_ms`, and the time until the hunks
// were in as `hunks_in_ms`.
void BM_FileDetailsShowTwentyMegabyteFile(benchmark::State& state)
{
    ShownEditor shown(commitRepository(0, 200'000, 100));
    if (!shown.commit)
        return state.SkipWithError("no commit");
    double longestStall = 0;
    double hunksIn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shown.open();
        auto* details = shown.editor.fileDetailsViewController();
        auto* file = details->childAt(0);
        QElapsedTimer sinceTick;
        QTimer ticks;
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, double(sinceTick.restart()));
        });
        state.ResumeTiming();
        sinceTick.start();
        ticks.start();
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        file->forceHunkDisplay();
        while (!file->viewContent().hunks())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        hunksIn = std::max(hunksIn, double(sinceAsked.elapsed()));
        while (file->cachedHunkViewsByIndex().empty())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        QApplication::processEvents();
        details->repaint();
        longestStall = std::max(longestStall, double(sinceTick.elapsed()));
        ticks.stop();
        state.PauseTiming();
        shown.close();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = longestStall;
    state.counters["hunks_in_ms"] = hunksIn;
}
BENCHMARK(BM_FileDetailsShowTwentyMegabyteFile)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

namespace {

/// A file's text in a repository's one commit, and in its working directory.
struct ChangedFile {
    QString path;
    QByteArray committed;
    QByteArray modified;
};

/// A repository whose one commit holds the files as committed, and whose working directory holds them modified.
std::unique_ptr<QTemporaryDir> workingDirectoryRepository(const std::vector<ChangedFile>& files)
{
    auto directory = std::make_unique<QTemporaryDir>();
    const QString path = directory->path();
    const QProcessEnvironment environment = isolatedGitEnvironment();
    runGitIn(path, {"init", "-q", "-b", "main"}, {}, environment);
    for (const ChangedFile& file : files)
        writeFile(path + u'/' + file.path, file.committed);
    runGitIn(path, {"add", "-A"}, {}, environment);
    runGitIn(path, {"commit", "-q", "-m", "Base"}, {}, environment);
    for (const ChangedFile& file : files)
        writeFile(path + u'/' + file.path, file.modified);
    return directory;
}

/// Lines "line 1" to "line 50000"; with `changedLine`, each line whose number it divides says so.
QByteArray fiftyThousandLines(int changedLine = 0)
{
    QByteArray text;
    for (int line = 1; line <= 50'000; ++line)
        text += "line " + QByteArray::number(line) + (changedLine && line % changedLine == 0 ? " changed\n" : "\n");
    return text;
}

/// A working directory with a modified file of 50,000 lines (every seventh line changed), a modified file of one
/// line of 200,000 characters, and twenty small modified files.
const QTemporaryDir& stallRepository()
{
    static std::unique_ptr<QTemporaryDir> directory;
    if (directory)
        return *directory;
    QByteArray longLine;
    for (int word = 0; longLine.size() < 200'000; ++word)
        longLine += "word" + QByteArray::number(word % 97) + ' ';
    std::vector<ChangedFile> files {{"long.txt", fiftyThousandLines(), fiftyThousandLines(7)},
                                    {"line.txt", longLine, QByteArray(longLine).insert(100'000, "changed ")}};
    for (int file = 0; file < 20; ++file)
        files.push_back({QStringLiteral("small%1.txt").arg(file), "one\ntwo\nthree\n", "one\n2\nthree\n"});
    directory = workingDirectoryRepository(files);
    return *directory;
}

bool everyFileDecided(const EditorFileDetailsViewController& details)
{
    for (size_t file = 0; file < details.subject().files.size(); ++file) {
        if (!details.decidedContentOfFile(file))
            return false;
    }
    return true;
}

/// The editor in a window on a repository's model, showing nothing until the benchmark picks the working directory.
struct WorkingDirectoryEditor {
    std::shared_ptr<VirtualizedRepository> model;
    EditorViewController editor;
    EditorFileDetailsViewController* details = nullptr;

    explicit WorkingDirectoryEditor(const QTemporaryDir& repository)
        : model(openModel(repository.path()))
    {
        editor.resize(1000, 800);
        editor.setRepository(model);
        editor.show();
        QApplication::processEvents();
        details = editor.fileDetailsViewController();
    }

    /// Whether every file shown has its content.
    bool settled() const { return everyFileDecided(*details); }
};

} // namespace

// Opening the working directory of a large file and of a file of one very long line: the longest time the event loop
// stood still while the editor showed it and went on deciding, building and laying out its files, and the same for
// closing it again. Its manual time is the longest stall.
void BM_FileDetailsOpenLargeWorkingDirectoryLongestStall(benchmark::State& state)
{
    WorkingDirectoryEditor shown(stallRepository());
    EditorViewController& editor = shown.editor;
    auto* details = shown.details;
    const auto settled = [&shown] { return shown.settled(); };
    qint64 longestClosing = 0;
    for (auto _ : state) {
        const qint64 opening = bench::longestStallNanoseconds([&] { editor.setSubjectIdentifier(EditorSubjectIdentifier::dough()); },
                                                       settled, 60'000);
        state.SetIterationTime(double(opening) / 1e9);
        if (details->subject().files.size() != 22)
            state.SkipWithError("unexpected files");
        const qint64 closing = bench::longestStallNanoseconds([&] { editor.setSubjectIdentifier(std::nullopt); },
                                                       [] { return true; }, 60'000);
        longestClosing = std::max(longestClosing, closing);
    }
    state.counters["closingStallMs"] = double(longestClosing) / 1e6;
}
BENCHMARK(BM_FileDetailsOpenLargeWorkingDirectoryLongestStall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

namespace {

/// The child of the file with that name, or null.
EditorSingleFileDetailsViewController* fileNamed(EditorFileDetailsViewController& details, const QString& name)
{
    for (size_t file = 0; file < details.subject().files.size(); ++file) {
        if (details.subject().files[file].url().fileName() == name)
            return details.childAt(file);
    }
    return nullptr;
}

/// Whether the file shows hunks whose views are made and laid out whole.
bool hunksLaidOut(EditorSingleFileDetailsViewController& file)
{
    if (!file.hasDecidedContent() || !file.viewContent().hunks())
        return false;
    for (const auto& [index, view] : file.cachedHunkViewsByIndex()) {
        if (!view->textView()->isLayoutComplete())
            return false;
    }
    return !file.cachedHunkViewsByIndex().empty();
}

/// A working directory with a small file, a modified file of 50,000 lines, and another small file. The large file is
/// changed in one place, or with `tooLarge` on every seventh line, too many changed lines to show.
const QTemporaryDir& largeNeighbourRepository(bool tooLarge)
{
    static std::map<bool, std::unique_ptr<QTemporaryDir>> directories;
    std::unique_ptr<QTemporaryDir>& directory = directories[tooLarge];
    if (directory)
        return *directory;
    QByteArray changed = tooLarge ? fiftyThousandLines(7) : fiftyThousandLines();
    if (!tooLarge)
        changed.replace("line 600\n", "line 600 changed\n");
    directory = workingDirectoryRepository({{"a.txt", "one\ntwo\n", "one\n2\n"},
                                            {"b.txt", fiftyThousandLines(), changed},
                                            {"c.txt", "one\ntwo\n", "one\n2\n"}});
    return *directory;
}

} // namespace

// "Show Anyway" on the working directory's file of one line of 200,000 characters, until its hunk is laid out whole:
// the longest time the event loop stood still.
void BM_FileDetailsShowAnywayLongLineLongestStall(benchmark::State& state)
{
    WorkingDirectoryEditor shown(stallRepository());
    EditorViewController& editor = shown.editor;
    auto* details = shown.details;
    for (auto _ : state) {
        bench::longestStallNanoseconds([&] { editor.setSubjectIdentifier(EditorSubjectIdentifier::dough()); },
                                [&shown] { return shown.settled(); }, 60'000);
        EditorSingleFileDetailsViewController* line = fileNamed(*details, "line.txt");
        if (!line)
            return state.SkipWithError("no line.txt");
        const qint64 stall = bench::longestStallNanoseconds([line] { line->forceHunkDisplay(); },
                                                     [line] { return hunksLaidOut(*line); }, 60'000);
        state.SetIterationTime(double(stall) / 1e9);
        if (!hunksLaidOut(*line))
            state.SkipWithError("the line was not shown");
        editor.setSubjectIdentifier(std::nullopt);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_FileDetailsShowAnywayLongLineLongestStall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Opening a working directory and moving the focus at once from a small file's change into the large file after it,
// not decided yet, until the focus is on the large file's change (or, when it is too large to show, on the next
// file's): the longest time the event loop stood still.
void BM_FileDetailsMoveIntoUndecidedLargeFileLongestStall(benchmark::State& state)
{
    const bool tooLarge = state.range(0) != 0;
    WorkingDirectoryEditor shown(largeNeighbourRepository(tooLarge));
    EditorViewController& editor = shown.editor;
    auto* details = shown.details;
    const auto focusArrived = [details, tooLarge] {
        EditorSingleFileDetailsViewController* large = fileNamed(*details, "b.txt");
        EditorSingleFileDetailsViewController* target = fileNamed(*details, tooLarge ? "c.txt" : "b.txt");
        if (!large || !target || !large->hasDecidedContent() || !target->hasDecidedContent() || target->hunkCount() == 0)
            return false;
        return target->hunkView(0)->textView()->hasFocus();
    };
    for (auto _ : state) {
        const qint64 stall = bench::longestStallNanoseconds(
            [&] {
                editor.setSubjectIdentifier(EditorSubjectIdentifier::dough());
                QApplication::processEvents();
                details->becomeFirstResponder(EventAffordance::keyboard);
                if (EditorSingleFileDetailsViewController* small = fileNamed(*details, "a.txt"))
                    small->selectNeighboringHunk(true, nullptr, false, true);
            },
            focusArrived, 60'000);
        state.SetIterationTime(double(stall) / 1e9);
        if (!focusArrived())
            state.SkipWithError("the focus did not arrive");
        editor.setSubjectIdentifier(std::nullopt);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_FileDetailsMoveIntoUndecidedLargeFileLongestStall)
    ->ArgName("tooLarge")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Picking a commit that adds a file of 4,990 lines of 300 characters, each wrapped over several rows, until its hunk
// is laid out whole: the longest time the event loop stood still.
void BM_FileDetailsShowLongWrappedHunkLongestStall(benchmark::State& state)
{
    ShownEditor shown(commitRepository(0, 4'990, 300));
    if (!shown.commit)
        return state.SkipWithError("no commit");
    auto* details = shown.editor.fileDetailsViewController();
    for (auto _ : state) {
        const qint64 stall = bench::longestStallNanoseconds([&] { shown.editor.setSubjectIdentifier(shown.commit); },
                                                     [details] {
                                                         EditorSingleFileDetailsViewController* file = fileNamed(*details, "huge.txt");
                                                         return file && hunksLaidOut(*file);
                                                     },
                                                     60'000);
        state.SetIterationTime(double(stall) / 1e9);
        EditorSingleFileDetailsViewController* file = fileNamed(*details, "huge.txt");
        if (!file || !hunksLaidOut(*file))
            state.SkipWithError("the hunk was not shown");
        shown.close();
    }
}
BENCHMARK(BM_FileDetailsShowLongWrappedHunkLongestStall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

namespace {

/// A repository of one commit whose working directory holds `fileCount` untracked files of one line, 500 to a
/// folder (`junk/d000/f000.txt` ...); made once per count.
const QTemporaryDir& untrackedFilesRepository(int fileCount)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> directories;
    auto& directory = directories[fileCount];
    if (directory)
        return *directory;
    directory = std::make_unique<QTemporaryDir>();
    const QString path = directory->path();
    const QProcessEnvironment environment = isolatedGitEnvironment();
    runGitIn(path, {"init", "-q", "-b", "main"}, {}, environment);
    writeFile(path + "/README", "base\n");
    runGitIn(path, {"add", "-A"}, {}, environment);
    runGitIn(path, {"commit", "-q", "-m", "Base"}, {}, environment);
    for (int file = 0; file < fileCount; ++file)
        writeFile(path + QStringLiteral("/junk/d%1/f%2.txt").arg(file / 500, 3, 10, QChar(u'0')).arg(file % 500, 3, 10, QChar(u'0')),
                  QByteArray("junk ") + QByteArray::number(file) + '\n');
    return *directory;
}

} // namespace

// The file details on their own, given a working directory of very many untracked files as the editor hands them
// over: how long each step holds the main thread (counters, in milliseconds) from setting the subject and painting
// it, through a second of deciding the files' content while the event loop is idle (the longest stall, and how
// many files were decided), going to the end and painting it, refreshing with one file gone, then, once every file
// is decided, refreshing from the editor's list before one file was staged to its list after, to destroying them.
// One iteration: the first subject of a process is what a user meets, and later ones reuse its memory.
void BM_FileDetailsManyUntrackedFilesSteps(benchmark::State& state)
{
    const int fileCount = int(state.range(0));
    WorkingDirectoryEditor shown(untrackedFilesRepository(fileCount));
    shown.editor.setSubjectIdentifier(EditorSubjectIdentifier::dough());
    // A list this long is built on a worker and arrives through the event loop.
    QElapsedTimer arrival;
    arrival.start();
    while (shown.details->subject().files.size() != size_t(fileCount) && arrival.elapsed() < 600'000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const EditorFileDetailsViewController::Subject subject = shown.details->subject();
    if (subject.files.size() != size_t(fileCount))
        return state.SkipWithError("unexpected files");
    // The list after the first file was staged, as the editor builds it anew after its checkbox was clicked: new
    // diffs, the same files.
    shown.editor.stagePaths({"junk/d000/f000.txt"});
    shown.editor.updateSubjectDisplay();
    const auto firstIsStaged = [&] {
        const EditorViewFiles& files = shown.details->subject().files;
        return files.size() == size_t(fileCount)
            && files[0].stageStatus.statusCase() == EditorViewFile::StageStatus::Case::all;
    };
    // The look that follows the change waits on the model's own clock.
    auto& modelClock = dynamic_cast<ManualScheduler&>(*shown.model->scheduler());
    arrival.restart();
    while (!firstIsStaged() && arrival.elapsed() < 600'000) {
        modelClock.advance(std::chrono::milliseconds(50));
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (!firstIsStaged())
        return state.SkipWithError("the staged file did not show");
    const EditorFileDetailsViewController::Subject oneStaged = shown.details->subject();
    shown.editor.setSubjectIdentifier(std::nullopt);
    QApplication::processEvents();
    EditorFileDetailsViewController::Subject oneGone = subject;
    std::vector<EditorViewFile> fewer = subject.files;
    fewer.erase(fewer.begin() + std::ptrdiff_t(fewer.size() / 2));
    oneGone.files = std::move(fewer);

    std::map<std::string, double> milliseconds;
    const auto timed = [&milliseconds](const std::string& step, const std::function<void()>& body) {
        QElapsedTimer clock;
        clock.start();
        body();
        milliseconds[step] = double(clock.nsecsElapsed()) / 1e6;
    };
    double decided = 0;
    double keptAfterStaging = 0;
    for (auto _ : state) {
        auto* details = new EditorFileDetailsViewController;
        details->setRepository(shown.model);
        details->setEditable(true);
        details->setContextIsDough(true);
        details->resize(1000, 800);
        details->show();
        QApplication::processEvents();
        // The subject is copied before the clock starts: the editor hands over one it made for the purpose.
        EditorFileDetailsViewController::Subject given = subject;
        timed("setSubjectMs", [&] {
            details->setSubject(std::move(given));
            details->repaint();
        });
        const qint64 deciding = bench::longestStallNanoseconds([] {}, [] { return false; }, 1'000);
        milliseconds["decideStallMs"] = double(deciding) / 1e6;
        decided = 0;
        for (size_t file = 0; file < details->subject().files.size(); ++file)
            decided += details->decidedContentOfFile(file) ? 1 : 0;
        timed("scrollToEndMs", [&] {
            QScrollBar* bar = details->tableView()->verticalScrollBar();
            bar->setValue(bar->maximum());
            details->repaint();
        });
        given = oneGone;
        timed("refreshOneGoneMs", [&] {
            details->setSubject(std::move(given));
            details->repaint();
        });
        // Left alone long enough, every file has its content decided: then one file is staged.
        QElapsedTimer settling;
        settling.start();
        while (!everyFileDecided(*details) && settling.elapsed() < 300'000)
            QApplication::processEvents(QEventLoop::AllEvents, 100);
        milliseconds["decideAllS"] = double(settling.elapsed()) / 1e3;
        // The list the editor showed before the staging, then the one after it, which says what stayed the same.
        given = subject;
        details->setSubject(std::move(given));
        QApplication::processEvents();
        given = oneStaged;
        timed("refreshOneStagedAllDecidedMs", [&] {
            details->setSubject(std::move(given));
            details->repaint();
        });
        keptAfterStaging = 0;
        for (size_t file = 0; file < details->subject().files.size(); ++file)
            keptAfterStaging += details->decidedContentOfFile(file) ? 1 : 0;
        timed("destroyMs", [&] {
            delete details;
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
    }
    for (const auto& [step, value] : milliseconds)
        state.counters[step] = value;
    state.counters["decidedInASecond"] = decided;
    state.counters["keptAfterStaging"] = keptAfterStaging;
    state.counters["files"] = double(fileCount);
}
BENCHMARK(BM_FileDetailsManyUntrackedFilesSteps)->Arg(150'000)->Iterations(1)->Unit(benchmark::kMillisecond);
