#include "toolkit/AnimationContext.h"

#include <vector>

namespace {

// The open groups, innermost last: a dynamic scope of the main thread, not a service, so nothing holds it.
std::vector<AnimationContext*>& openGroups()
{
    thread_local std::vector<AnimationContext*> groups;
    return groups;
}

} // namespace

AnimationContext::AnimationContext(std::optional<Duration> duration)
    : m_duration(duration)
{
}

AnimationContext* AnimationContext::current()
{
    return openGroups().empty() ? nullptr : openGroups().back();
}

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext&)>& changes)
{
    // A new group starts with the duration in force where it opens.
    AnimationContext context(current() ? current()->duration() : std::nullopt);
    openGroups().push_back(&context);
    struct Close {
        ~Close() { openGroups().pop_back(); }
    } close;
    changes(context);
}

AnimationContext::Duration animationDuration(AnimationContext::Duration ownDuration)
{
    const AnimationContext* context = AnimationContext::current();
    return context && context->duration() ? *context->duration() : ownDuration;
}

void runWithoutAnimation(const std::function<void()>& changes)
{
    AnimationContext::runAnimationGroup([&](AnimationContext& context) {
        context.setDuration(AnimationContext::Duration(0));
        changes();
    });
}
