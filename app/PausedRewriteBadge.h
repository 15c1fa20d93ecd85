#pragma once

#include <QIcon>

#include <functional>

/// The mark on the program's icon while some repository has a paused rewrite. It changes only when the paused
/// state changes; when it appears while the program is not the active one, the user's attention is asked once.
class PausedRewriteBadge {
public:
    struct Effects {
        /// Sets the icon of the program's windows; a null icon brings back the plain one.
        std::function<void(const QIcon& icon)> setApplicationIcon;
        std::function<bool()> isApplicationActive;
        std::function<void()> requestAttention;
    };

    PausedRewriteBadge(QIcon plainIcon, Effects effects);

    /// Takes the result of a new check.
    void update(bool paused);
    bool lastCheckWasPaused() const { return m_lastCheckWasPaused; }

    /// The plain icon with the pause overlay drawn over the whole of it.
    static QIcon badgedIcon(const QIcon& plainIcon);

private:
    QIcon m_plainIcon;
    Effects m_effects;
    bool m_lastCheckWasPaused = false;
};
