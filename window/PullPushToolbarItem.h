#pragma once

#include "toolkit/BoundObserver.h"
#include "toolkit/SegmentedControlToolbarItemGroup.h"

#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class VirtualizedRepository;

/// The toolbar's pull/push item: a Pull and a Push segment that show how many commits the current branch is
/// behind and ahead of its upstream ("99+" past 99) and name the upstream in their tool tips. While Alt is held in
/// the active application the Push segment reads "Force" with a heavier arrow, as pushing from it then forces. The
/// control has no border until the pointer is over it. Main thread only.
class PullPushToolbarItem : public SegmentedControlToolbarItemGroup {
    Q_OBJECT
public:
    static constexpr int pullSegmentIndex = 0;
    static constexpr int pushSegmentIndex = 1;

    explicit PullPushToolbarItem(QObject* parent = nullptr);
    ~PullPushToolbarItem() override;

    /// The text of a count as a segment shows it: empty below 1, the digits up to 99, else "99+".
    static QString countText(int count);

    /// The repository, held weakly; `startObserving` and the updates read it.
    std::weak_ptr<VirtualizedRepository> repository;
    /// The keyboard's modifiers and whether the application is active, as the Alt state reads them; tests replace
    /// them.
    std::function<Qt::KeyboardModifiers()> modifierFlags;
    std::function<bool()> isApplicationActive;

    /// Follows the repository's changes and the application's activation; without a repository follows nothing.
    void startObserving();
    void updatePushSegmentImage();
    void updatePushSegmentLabel();
    void updateCounts();
    void updateToolTips();

    /// Whether Alt is held while the application is active.
    bool optionKeyState() const;
    /// The count texts the segments show.
    QString segmentLabel(int segment) const;
    QString segmentToolTip(int segment) const;
    /// Whether the control draws its border (while the pointer is over it).
    bool isBordered() const;
    /// The pointer entered or left the control.
    void mouseEntered();
    void mouseExited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setBordered(bool bordered);
    void setSegmentLabel(int segment, const QString& label);
    void applyButtonStyle(int segment);
    void layOutDivider();

    BoundObservers m_observers;
    // Whether this item watches the application's key events for modifier changes.
    bool m_localKeyEventMonitor = false;
    std::array<QString, 2> m_toolTips;
    std::array<QLabel*, 2> m_subitemLabels{};
    QFrame* m_divider = nullptr;
    bool m_bordered = false;
};
