#pragma once

#include <chrono>
#include <functional>
#include <optional>

/// A group of view changes with a common animation duration. Our animated widgets ask
/// `animationDuration(theirOwn)` when they start an animation: inside a group that set a duration they take it
/// (zero meaning: apply the change at once), otherwise their own. Groups nest; each has its own
/// context, so changing it leaves enclosing groups alone. Main thread only.
class AnimationContext {
public:
    using Duration = std::chrono::milliseconds;

    AnimationContext(const AnimationContext&) = delete;
    AnimationContext& operator=(const AnimationContext&) = delete;

    /// The group's duration; none leaves each widget its own.
    std::optional<Duration> duration() const { return m_duration; }
    void setDuration(Duration duration) { m_duration = duration; }

    /// The innermost open group, or none.
    static AnimationContext* current();

    /// Runs the changes inside a new group, whose context they receive; the group ends when they return.
    static void runAnimationGroup(const std::function<void(AnimationContext&)>& changes);

private:
    explicit AnimationContext(std::optional<Duration> duration);

    std::optional<Duration> m_duration;
};

/// The duration for an animation started now by a widget whose own duration is `ownDuration`.
AnimationContext::Duration animationDuration(AnimationContext::Duration ownDuration);

/// Runs the changes once, at once, inside a group of zero duration, so our widgets apply them unanimated.
void runWithoutAnimation(const std::function<void()>& changes);
