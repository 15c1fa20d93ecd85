#pragma once

#include "toolkit/VisualEffectView.h"

#include <QAbstractButton>
#include <QHashFunctions>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QHBoxLayout;
class QWidget;

/// What the palette's toggle button does to the selected lines.
enum class StageStatusAction { stage, unstage };

inline size_t qHash(StageStatusAction action, size_t seed = 0) noexcept { return qHash(int(action), seed); }

/// The small floating panel under lines selected with the pointer: one button stages or unstages the selected
/// changed lines, the other discards their unstaged changes. It only shows the right texts and reports presses;
/// the hunk view decides what the lines are, places the panel inside its window and closes it. A palette serves
/// one selection and is never reused.
class LineActionsPaletteController : public QObject {
    Q_OBJECT
public:
    static const QString interfaceName; // "LineActionsPaletteController"

    explicit LineActionsPaletteController(QObject* parent = nullptr);
    /// Takes the panel away; it goes at the next turn of the event loop, since a press of its own button may be
    /// what closes it.
    ~LineActionsPaletteController() override;

    /// The panel, loaded from the interface file on first use; none when the file cannot be loaded.
    QWidget* window();
    bool isWindowLoaded() const { return !m_window.isNull(); }
    /// Hides the panel.
    void orderOut();

    bool canDiscard() const { return m_canDiscard; }
    void setCanDiscard(bool canDiscard);
    StageStatusAction toggleStageAction() const { return m_toggleStageAction; }
    void setToggleStageAction(StageStatusAction action);
    int lineCount() const { return m_lineCount; }
    /// Chooses singular or plural texts: every selected line counts, context lines too.
    void setLineCount(int lineCount);

    QAbstractButton* toggleStageButton() const { return m_toggleStageButton; }
    QAbstractButton* discardButton() const { return m_discardButton; }
    VisualEffectView* backgroundVisualEffect() const { return m_backgroundVisualEffect; }
    /// The inner left margin of the panel's content, from which its corner radius follows.
    int leftMargin() const;

    /// Outlets, connected by the interface file.
    void setOutlets(QWidget* window, QAbstractButton* toggleStageButton, QAbstractButton* discardButton,
                    VisualEffectView* backgroundVisualEffect, QHBoxLayout* contentLayout);

    std::function<void()> onToggleStage;
    std::function<void()> onDiscard;

    /// The actions of the two buttons.
    void stageLines();
    void discardLines();

private:
    void windowDidLoad();
    void updateButtons();

    bool m_canDiscard = true;
    StageStatusAction m_toggleStageAction = StageStatusAction::stage;
    int m_lineCount = 1;
    QPointer<QWidget> m_window;
    QPointer<QAbstractButton> m_toggleStageButton;
    QPointer<QAbstractButton> m_discardButton;
    QPointer<VisualEffectView> m_backgroundVisualEffect;
    QHBoxLayout* m_contentLayout = nullptr;
};
