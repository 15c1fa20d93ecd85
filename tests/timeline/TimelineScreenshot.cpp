// Shows the timeline of small branches in a plain window and keeps pictures of it:
//   timeline.png                       tags, an opened merge, a junction with missing commits and a draft row
//   conflicting-working-directory.png  the working-directory row of a merge that stopped on a conflict
//   conflicting-commit.png             a rewrite stopped by a conflicting commit
//   context-menu.png                   the context menu of a commit row
//   missing-commits.png                the missing-commit list opened from the junction row
//   drop-line.png                      a commit dragged with the X pointer (xdotool) over the gap it will move to
//   fixup-outline.png                  the same with Ctrl held, over the commit it will be folded into
//   quilvo_timeline_screenshot OUTPUT_DIRECTORY
#include "model/Commit.h"
#include "repository/VirtualizedRepository.h"
#include "tests/support/TemporaryRepository.h"
#include "timeline/JunctionCellView.h"
#include "timeline/MissingCommitListController.h"
#include "timeline/TimelineTableView.h"
#include "timeline/TimelineViewController.h"
#include "window/DoughMessageNotification.h"
#include "window/RepositoryCommands.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

// Stands in for the repository window: it owns the model, hosts the timeline as its sidebar and has the commit
// menu that the timeline's context menu copies.
class HostWindow : public QMainWindow {
public:
    explicit HostWindow(const QString& path)
    {
        auto center = std::make_shared<NotificationCenter>();
        VirtualizedRepository::Services services{center, std::make_shared<EventLoopScheduler>(), {}};
        m_model = VirtualizedRepository::make(QUrl::fromLocalFile(path), {}, false, std::move(services));
        m_timeline = new TimelineViewController({center, std::make_shared<EventLoopScheduler>()}, this);
        m_timeline->setRepository(m_model);
        setCentralWidget(m_timeline);
        setWindowTitle(QStringLiteral("Timeline"));
        QMenu* commit = menuBar()->addMenu(QStringLiteral("Commit"));
        commit->menuAction()->setObjectName(TimelineViewController::commitMenuIdentifier);
        commit->addAction(QStringLiteral("Reword"))->setObjectName(QStringLiteral("rewordSelectedCommit:"));
        for (const RepositoryCommands::Command& command : RepositoryCommands::commitCommands)
            commit->addAction(QString::fromUtf8(command.title))->setObjectName(QString::fromLatin1(command.name));
        m_timeline->setup();
        resize(420, 600);
    }

    VirtualizedRepository& model() const { return *m_model; }
    TimelineViewController& timeline() const { return *m_timeline; }

    QUuid lineageOf(const QString& summary) const
    {
        for (const AnyCommit& commit : m_model->history().projectedCommits()) {
            if (messageSummary(commit) == summary)
                return commit.lineageID();
        }
        return {};
    }

private:
    std::shared_ptr<VirtualizedRepository> m_model;
    TimelineViewController* m_timeline = nullptr;
};

bool save(const QPixmap& picture, const QString& path)
{
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "Screenshot:" : "Failed:", qPrintable(path));
    return saved;
}

bool showAndWait(QWidget& window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    QTest::qWait(400);
    return true;
}

void identify(TemporaryRepository& repository)
{
    repository.git({"config", "user.name", "Ada Tester"});
    repository.git({"config", "user.email", "ada@example.com"});
}

// A - B - C - G - H      main
//       `- D - E - M - T  feature/parser (HEAD), M merging S1 - S2; tags on E and T
bool shootBranch(const QString& directory)
{
    TemporaryRepository repository;
    identify(repository);
    repository.commitFiles("Start the command-line reader", {{"reader.c", "int main(void) { return 0; }\n"}});
    repository.commitFiles("Read options from the environment", {{"options.c", "/* options */\n"}});
    repository.git({"checkout", "-q", "-b", "feature/parser"});
    repository.commitFiles("Tokenise the configuration file", {{"tokens.c", "/* tokens */\n"}});
    repository.commitFiles("Parse sections and keys", {{"parser.c", "/* parser */\n"}});
    repository.git({"tag", "v0.3"});
    repository.git({"tag", "parser-preview"});
    repository.git({"checkout", "-q", "-b", "side"});
    repository.commitFiles("Report the line of a syntax error", {{"errors.c", "/* errors */\n"}});
    repository.commitFiles("Keep comments out of the tokens", {{"tokens.c", "/* tokens, no comments */\n"}});
    repository.git({"checkout", "-q", "feature/parser"});
    repository.git({"merge", "-q", "--no-ff", "-m", "Merge the error reporting", "side"});
    repository.commitFiles("Accept quoted values", {{"parser.c", "/* parser with quotes */\n"}});
    repository.git({"tag", "v0.4-rc1"});
    repository.git({"checkout", "-q", "main"});
    repository.commitFiles("Fix the build on ARM", {{"Makefile", "all:\n"}});
    repository.commitFiles("Document the exit codes", {{"README", "exit codes\n"}});
    repository.git({"checkout", "-q", "feature/parser"});
    repository.writeFile("parser.c", "/* parser with quotes and escapes */\n");

    HostWindow window(repository.path());
    TimelineViewController& timeline = window.timeline();
    timeline.setMergeCommitsOpen({window.lineageOf("Merge the error reporting")}, true);
    window.model().notificationCenter()->post(
        editorDoughMessageDidChangeNotification, nullptr,
        editorDoughMessageUserInfo(window.model(), QStringLiteral("Handle escapes in quoted values")));
    timeline.setSelection(TimelineViewController::Selection::commits({window.lineageOf("Accept quoted values")}));
    timeline.becomeFirstResponder();
    if (!showAndWait(window))
        return false;
    bool saved = save(window.grab(), directory + QStringLiteral("/timeline.png"));

    // The context menu of an unselected row, over the window.
    TimelineTableView& table = *timeline.tableView();
    int row = 1;
    for (; row < table.model()->rowCount(); ++row) {
        const std::optional<AnyCommit> commit = timeline.commitForRow(row);
        if (commit && messageSummary(*commit) == QLatin1String("Parse sections and keys"))
            break;
    }
    const QRect rowRect = table.visualRect(table.model()->index(row, 0));
    timeline.prepareContextMenu(row);
    timeline.contextMenu()->popup(table.viewport()->mapToGlobal(rowRect.center()));
    QTest::qWait(400);
    saved = save(window.screen()->grabWindow(0, window.x(), window.y(), window.frameGeometry().width() + 260,
                                             window.frameGeometry().height()),
                 directory + QStringLiteral("/context-menu.png"))
        && saved;
    timeline.contextMenu()->hide();
    timeline.contextMenuDidClose();

    // The missing-commit list beside the junction row.
    for (row = 0; row < table.model()->rowCount(); ++row) {
        if (table.model()->index(row, 0).data(TimelineTableModel::RowKindRole).toString() == QLatin1String("junction"))
            break;
    }
    const QRect junctionRect = table.visualRect(table.model()->index(row, 0));
    const JunctionCellView junction = JunctionCellView::update(timeline.rows().junction(), timeline.parentBranchMissingCommitCount());
    timeline.showMissingCommits(junction.layout(junctionRect, table.font()).missingInfo);
    QTest::qWait(400);
    MissingCommitListController* list = timeline.missingCommitList();
    if (!list)
        return false;
    // The popover is its own window: drawn over the picture of the timeline where it stands.
    const QPoint offset = list->pos() - window.mapToGlobal(QPoint(0, 0));
    QPixmap picture(std::max(window.width(), offset.x() + list->width()), std::max(window.height(), offset.y() + list->height()));
    picture.fill(Qt::darkGray);
    {
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, window.grab());
        painter.drawPixmap(offset, list->grab());
        painter.setPen(Qt::gray);
        painter.drawRect(QRect(offset, list->size()).adjusted(0, 0, -1, -1));
    }
    saved = save(picture, directory + QStringLiteral("/missing-commits.png")) && saved;
    if (timeline.missingCommitList())
        timeline.missingCommitList()->close();
    return saved;
}

// A merge of two branches that change the same line stops on a conflict in the working directory.
bool shootConflictingWorkingDirectory(const QString& directory)
{
    TemporaryRepository repository;
    identify(repository);
    repository.commitFiles("Add the greeting", {{"greeting.txt", "Hello\n"}});
    repository.git({"checkout", "-q", "-b", "polite"});
    repository.commitFiles("Greet politely", {{"greeting.txt", "Good day\n"}});
    repository.git({"checkout", "-q", "main"});
    repository.commitFiles("Greet loudly", {{"greeting.txt", "HELLO\n"}});
    repository.gitExitCode({"merge", "-q", "polite"});

    HostWindow window(repository.path());
    window.resize(420, 260);
    return showAndWait(window) && save(window.grab(), directory + QStringLiteral("/conflicting-working-directory.png"));
}

// Moving a commit below the one it builds on stops the rewrite on a conflict.
bool shootConflictingCommit(const QString& directory)
{
    TemporaryRepository repository;
    identify(repository);
    repository.commitFiles("Add the greeting", {{"greeting.txt", "Hello\n"}});
    repository.commitFiles("Greet the world", {{"greeting.txt", "Hello, world\n"}});
    repository.commitFiles("Greet the whole world", {{"greeting.txt", "Hello, whole world\n"}});
    repository.commitFiles("Add a farewell", {{"farewell.txt", "Bye\n"}});

    HostWindow window(repository.path());
    VirtualizedRepository& model = window.model();
    const std::optional<AnyCommit> moved = model.commitWithLineageID(window.lineageOf("Greet the whole world"));
    const std::optional<AnyCommit> base = model.commitWithLineageID(window.lineageOf("Add the greeting"));
    try {
        model.applyOperations({VirtualHistory::Operation::MoveCommit{*moved, *base}});
        model.liveRepository().flushUpdateTimer();
    } catch (const std::exception& error) {
        std::printf("Failed: %s\n", error.what());
        return false;
    }
    window.timeline().revealPausingCommit();
    window.resize(420, 320);
    return showAndWait(window) && save(window.grab(), directory + QStringLiteral("/conflicting-commit.png"));
}

// Drags the row to the point (both in the table's viewport) with the X server's own pointer, pressing `keys` once
// the drag runs, and keeps a picture of the screen around the window while the pointer rests there. Answers the
// drop position shown then.
std::optional<TimelineTableView::DropPosition> dragWithXPointer(QWidget& window, TimelineTableView& table, int row,
                                                                QPoint to, const QString& keys, const QString& path)
{
    QWidget& viewport = *table.viewport();
    const QPoint start = viewport.mapToGlobal(table.visualRect(table.model()->index(row, 0)).center());
    const QPoint end = viewport.mapToGlobal(to);
    const auto at = [](QPoint point, int dy = 0) {
        return QStringList{QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y() + dy)};
    };
    QStringList script = at(start) + QStringList{"sleep", "0.3", "mousedown", "1"} + at(start, 4) + QStringList{"sleep", "0.1"}
        + at(start, 12) + QStringList{"sleep", "0.3"};
    if (!keys.isEmpty())
        script += QStringList{"keydown", keys};
    script += at(end, -10) + QStringList{"sleep", "0.2"} + at(end) + QStringList{"sleep", "1.5"} + QStringList{"mouseup", "1"};
    if (!keys.isEmpty())
        script += QStringList{"keyup", keys};

    // The drag runs its own event loop: only timers see the table while it lasts.
    std::optional<TimelineTableView::DropPosition> shown;
    bool shot = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, &table, [&] {
        if (shot || !table.dropPosition() || QCursor::pos() != end)
            return;
        shot = true;
        shown = table.dropPosition();
        QTimer::singleShot(300, &table, [&] {
            const QRect frame = window.frameGeometry();
            save(window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()), path);
        });
    });
    watch.start();
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), script);
    if (!xdotool.waitForStarted(5000)) {
        std::printf("Failed: xdotool did not start\n");
        return std::nullopt;
    }
    (void)QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 20000);
    QTest::qWait(300);
    return shot ? shown : std::nullopt;
}

// A - B - C - D - E  main: D dragged above B, then (Ctrl held) E onto C.
bool shootDrops(const QString& directory)
{
    TemporaryRepository repository;
    identify(repository);
    repository.commitFiles("Start the command-line reader", {{"reader.c", "int main(void) { return 0; }\n"}});
    repository.commitFiles("Read options from the environment", {{"options.c", "/* options */\n"}});
    repository.commitFiles("Tokenise the configuration file", {{"tokens.c", "/* tokens */\n"}});
    repository.commitFiles("Parse sections and keys", {{"parser.c", "/* parser */\n"}});
    repository.commitFiles("Fix a typo in the parser", {{"parser.c", "/* the parser */\n"}});

    HostWindow window(repository.path());
    window.resize(420, 420);
    window.move(40, 40);
    TimelineViewController& timeline = window.timeline();
    TimelineTableView& table = *timeline.tableView();
    timeline.setSelection(TimelineViewController::Selection::commits({window.lineageOf("Parse sections and keys")}));
    if (!showAndWait(window))
        return false;
    const auto rowRect = [&](int row) { return table.visualRect(table.model()->index(row, 0)); };

    // Rows: 0 working directory, 1 the typo fix, 2 parser, 3 tokens, 4 options, 5 reader.
    const std::optional<TimelineTableView::DropPosition> line =
        dragWithXPointer(window, table, 2, QPoint(rowRect(4).center().x(), rowRect(4).top() + 4), {},
                         directory + QStringLiteral("/drop-line.png"));
    const QString movedLog = repository.git({"log", "--format=%s", "-3"});
    std::printf("After the drop: %s\n", qPrintable(QString(movedLog).replace('\n', QStringLiteral(" | "))));
    if (line != TimelineTableView::DropPosition::above(4) || !movedLog.endsWith(QStringLiteral("Parse sections and keys")))
        return false;

    timeline.setSelection(TimelineViewController::Selection::commits({window.lineageOf("Fix a typo in the parser")}));
    const int target = [&] {
        for (int row = 1; row < table.model()->rowCount(); ++row) {
            if (messageSummary(*timeline.commitForRow(row)) == QLatin1String("Parse sections and keys"))
                return row;
        }
        return -1;
    }();
    const std::optional<TimelineTableView::DropPosition> outline =
        dragWithXPointer(window, table, 1, rowRect(target).center(), QStringLiteral("ctrl"),
                         directory + QStringLiteral("/fixup-outline.png"));
    const QString foldedLog = repository.git({"log", "--format=%s"});
    std::printf("After the Ctrl drop: %s\n", qPrintable(QString(foldedLog).replace('\n', QStringLiteral(" | "))));
    return outline == TimelineTableView::DropPosition::on(target) && !foldedLog.contains(QStringLiteral("typo"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString directory = QApplication::arguments().value(1, QStringLiteral("."));
    QDir().mkpath(directory);
    bool saved = shootBranch(directory);
    saved = shootConflictingWorkingDirectory(directory) && saved;
    saved = shootConflictingCommit(directory) && saved;
    saved = shootDrops(directory) && saved;
    return saved ? 0 : 1;
}
