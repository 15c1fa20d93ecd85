#include "hunkview/EditorHunkTextView.h"
#include "hunkview/EditorHunkView.h"
#include "hunkview/HunkTextLayoutFragment.h"
#include "hunkview/IntraLineChanges.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

using Line = FileDeltaHunk::Line;
using Change = FileDeltaHunk::Line::Change;

// Groups of context, deleted and added lines in turn, with an orphaned line now and then.
FileDeltaHunk largeHunk(int lineCount)
{
    FileDeltaHunk hunk;
    int number = 1;
    while (number <= lineCount) {
        std::vector<Line> context, changes;
        for (int index = 0; index < 3 && number <= lineCount; ++index, ++number)
            context.push_back(Line {QStringLiteral("    let value%1 = compute(%1, factor) // context\n").arg(number), number, number});
        hunk.lineGroups.push_back(std::move(context));
        for (int index = 0; index < 2 && number <= lineCount; ++index, ++number) {
            Line deleted {QStringLiteral("    total += weight(%1) * 2\n").arg(number), number, std::nullopt};
            deleted.change = Change::deleted;
            changes.push_back(deleted);
        }
        for (int index = 0; index < 2 && number <= lineCount; ++index, ++number) {
            Line added {QStringLiteral("    total += weight(%1) * 3\n").arg(number), std::nullopt, number};
            added.change = Change::added;
            if (number % 11 == 0) {
                added.staged = true;
                added.matchingRevertingWorkdirLine = std::make_shared<const Line>(added);
            }
            changes.push_back(added);
        }
        hunk.lineGroups.push_back(std::move(changes));
    }
    return hunk;
}

struct Owner : HunkTextLayoutFragment::Owner {
    IndexedHunk shown;
    EditorHunkTextView* textView = nullptr;
    IntraLineChanges changes;
    const IndexedHunk* hunk() const override { return &shown; }
    bool editable() const override { return true; }
    TextRanges changedRanges(int lineIndex) override
    {
        return changes.changedRanges(&shown, lineIndex, [this](int line) { return textView->textOffset(line); });
    }
};

// Gives the view its text, lays it out at a new width and paints one screenful, as a hunk view scrolled into
// sight does; then the whole text, as a hunk measured for its height.
void BM_LayOutAndPaintLargeHunk(benchmark::State& state)
{
    Owner owner;
    owner.shown = IndexedHunk(largeHunk(int(state.range(0))));
    const QString text = owner.shown.hunk().text();
    QImage screen(800, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        EditorHunkTextView view;
        owner.textView = &view;
        owner.changes.clear();
        view.setFragmentFactory([&owner](int lineIndex, int textOffset, const QString& lineText) {
            return std::make_unique<HunkTextLayoutFragment>(lineIndex, textOffset, lineText, &owner);
        });
        view.setString(text);
        view.resize(800, view.heightForWidth(800));
        QPainter painter(&screen);
        view.render(&painter, QPoint(), QRegion(0, view.height() / 2, 800, 1000), QWidget::RenderFlags());
        benchmark::DoNotOptimize(view.lineIndex(QPointF(0, view.height() / 2)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LayOutAndPaintLargeHunk)->Arg(20000)->Unit(benchmark::kMillisecond);

// Paints the laid-out hunk from top to bottom one screenful at a time, as scrolling through it does: every
// line is shaped, drawn and, for its group, compared once.
void BM_ScrollThroughLargeHunk(benchmark::State& state)
{
    Owner owner;
    owner.shown = IndexedHunk(largeHunk(int(state.range(0))));
    EditorHunkTextView view;
    owner.textView = &view;
    view.setFragmentFactory([&owner](int lineIndex, int textOffset, const QString& lineText) {
        return std::make_unique<HunkTextLayoutFragment>(lineIndex, textOffset, lineText, &owner);
    });
    const QString text = owner.shown.hunk().text();
    QImage screen(800, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        owner.changes.clear();
        view.setString(text);
        view.resize(800, view.heightForWidth(800));
        for (int top = 0; top < view.height(); top += 1000) {
            QPainter painter(&screen);
            painter.translate(0, -top);
            view.render(&painter, QPoint(0, top), QRegion(0, top, 800, 1000), QWidget::RenderFlags());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScrollThroughLargeHunk)->Arg(20000)->Unit(benchmark::kMillisecond);

// Line pairs of 200 characters that differ in a few words.
std::vector<std::pair<QString, QString>> linePairs(int count)
{
    QRandomGenerator random(42);
    const QStringList words {"alpha", "beta", "gamma", "value", "index", "1.2.3", "count", "x", "render", "9000"};
    std::vector<std::pair<QString, QString>> pairs;
    for (int pair = 0; pair < count; ++pair) {
        QString deleted, added;
        while (deleted.size() < 199) {
            const QString word = words[random.bounded(int(words.size()))];
            const bool changed = random.bounded(8) == 0;
            deleted += word + ", ";
            added += (changed ? words[random.bounded(int(words.size()))] : word) + ", ";
        }
        pairs.emplace_back(deleted.left(199) + "\n", added.left(199) + "\n");
    }
    return pairs;
}

void BM_HighlightLinePairs(benchmark::State& state)
{
    const auto pairs = linePairs(int(state.range(0)));
    for (auto _ : state) {
        for (const auto& [deleted, added] : pairs) {
            const ChangedTokenRanges ranges = changedTokenRanges(deleted, added);
            benchmark::DoNotOptimize(changedFraction(ranges.deleted, deleted) + changedFraction(ranges.added, added));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HighlightLinePairs)->Arg(1000)->Unit(benchmark::kMillisecond);

// A long run of digits followed by a letter: the token pattern must not backtrack without bound.
void BM_HighlightPathologicalLine(benchmark::State& state)
{
    const QString digits(int(state.range(0)), u'7');
    for (auto _ : state)
        benchmark::DoNotOptimize(changedTokenRanges("x = " + digits + "a\n", "x = " + digits + "b\n"));
}
BENCHMARK(BM_HighlightPathologicalLine)->Arg(499)->Arg(5000)->Unit(benchmark::kMillisecond);

// 99 changed lines of 480 'p's against runs of "pppc": every position of one side matches every other
// position of the other, so the group's first paint costs whatever bounds its comparison.
void BM_HighlightRepeatedCharacterGroup(benchmark::State& state)
{
    const int pairCount = int(state.range(0));
    FileDeltaHunk hunk;
    std::vector<Line> lines;
    for (int index = 0; index < pairCount; ++index) {
        Line deleted {QString(480, u'p') + "\n", index + 1, std::nullopt};
        deleted.change = Change::deleted;
        lines.push_back(deleted);
    }
    for (int index = 0; index < pairCount; ++index) {
        Line added {QStringLiteral("pppc").repeated(120) + "\n", std::nullopt, index + 1};
        added.change = Change::added;
        lines.push_back(added);
    }
    hunk.lineGroups.push_back(std::move(lines));
    const IndexedHunk indexed(hunk);
    const auto offsets = [](int lineIndex) -> std::optional<int> { return lineIndex * 481; };
    for (auto _ : state)
        benchmark::DoNotOptimize(IntraLineChanges::changedRangesOfLineGroup(indexed, 0, offsets));
}
BENCHMARK(BM_HighlightRepeatedCharacterGroup)->Arg(99)->Unit(benchmark::kMillisecond);

// A hunk view of a large hunk shown in a scrolling area of one screen, laid out and drawn once.
struct ShownHunkView {
    explicit ShownHunkView(int lineCount)
    {
        area.resize(800, 1000);
        view = new EditorHunkView(QUuid::createUuid());
        view->setEditable(true);
        view->setHunk(largeHunk(lineCount));
        area.setWidget(view);
        view->resize(area.viewport()->width(), view->heightForWidth(area.viewport()->width()));
        area.show();
        QApplication::processEvents();
    }
    QScrollArea area;
    EditorHunkView* view;
};

// Selecting a stretch of lines in the middle, reading its changed lines and moving on to the next change group
// with scrolling: the cost follows the selection, not the hunk's size.
void BM_SelectAndMoveInLargeHunkView(benchmark::State& state)
{
    ShownHunkView shown(int(state.range(0)));
    const int middle = int(state.range(0)) / 2;
    for (auto _ : state) {
        shown.view->setSelectedLineRange(FileDeltaHunk::IndexRange {middle, middle + 100});
        benchmark::DoNotOptimize(shown.view->selectedChangedLines());
        shown.view->selectChangedLine(true, true, false, true);
        benchmark::DoNotOptimize(shown.view->selectedLineRange());
    }
}
BENCHMARK(BM_SelectAndMoveInLargeHunkView)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// Scrolling a page at a time: the checkboxes of the change groups that come into sight are placed, the others
// stay as they are.
void BM_ScrollLargeHunkViewCheckboxes(benchmark::State& state)
{
    ShownHunkView shown(int(state.range(0)));
    QScrollBar* bar = shown.area.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        shown.view->layoutLineGroupCheckboxes();
    }
    state.counters["checkboxes"] = double(shown.view->lineGroupCheckboxesByLineGroupIndex().size());
}
BENCHMARK(BM_ScrollLargeHunkViewCheckboxes)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}
