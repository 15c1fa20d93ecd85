#pragma once

#include "hunkview/EditorHunkView.h"
#include "tests/hunkview/HunkTestSupport.h"

#include <QScrollArea>
#include <QWidget>

#include <vector>

/// A window that shows one hunk view inside a scroll area, below room for its file's header row, as the file
/// details do; the user's clicks, drags and keys are scripted, and what the view asks of its owner is recorded.
/// The window's input events are classified as the application classifies them.
class HunkViewHarness {
public:
    struct StageRequest {
        std::vector<Line> lines;
        bool staged;
    };
    struct DiscardRequest {
        std::vector<Line> lines;
        bool confirm;
    };
    struct NeighborRequest {
        bool forward;
        bool farthest;
        bool scroll;
        friend bool operator==(const NeighborRequest&, const NeighborRequest&) = default;
    };

    /// `viewportHeight` smaller than the hunk makes the area scroll.
    explicit HunkViewHarness(FileDeltaHunk hunk, int viewportHeight = 400, bool editable = true);

    /// Gives the view another hunk and sizes the document for it.
    void setHunk(FileDeltaHunk hunk);
    /// Sizes the document to the view's height at the viewport's width.
    void fitDocument();
    /// Lets the event loop run the drawing and the deferred work it asks for.
    void settle();

    /// The middle of a line's first row, in the text view's coordinates; `column` characters in when given.
    QPoint linePoint(int lineIndex, int column = -1);
    void clickLine(int lineIndex, Qt::KeyboardModifiers modifiers = {}, int column = -1);
    void drag(QPoint from, QPoint to);
    void key(int key, Qt::KeyboardModifiers modifiers = {});

    /// The palette's panel while it is shown; none otherwise.
    QWidget* shownPalette() const;
    int scrollPosition() const;

    QWidget window;
    QScrollArea* scrollArea;
    QWidget* document;
    EditorHunkView* hunkView;
    EditorHunkTextView* textView;

    std::vector<StageRequest> stageRequests;
    std::vector<DiscardRequest> discardRequests;
    std::vector<NeighborRequest> neighborRequests;

    /// Room above the hunk view for its file's header row.
    static constexpr int headerHeight = 39;
};

/// 0 alpha | 1 -beta 2 +BETA | 3 gamma | 4 +delta (staged) | 5 epsilon | 6 -zeta | 7 eta
FileDeltaHunk threeChanges();

/// 30 context lines, one added line, 30 context lines, one deleted line, 10 context lines: taller than a screen.
FileDeltaHunk longHunk();

/// The line texts, for comparing requests.
std::vector<QString> texts(const std::vector<Line>& lines);
