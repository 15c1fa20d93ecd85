#include "window/BranchSheetSupport.h"

#include "gitkit/BaseError.h"
#include "history/Understanding.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"

namespace BranchSheetSupport {

HeadRef currentHead(const VirtualizedRepository& repository)
{
    if (const std::optional<VirtualizedRepository::PendingRewrite>& pending = repository.pendingRewrite())
        return pending->subject;
    return headRef(static_cast<const GCRepository&>(repository.liveRepository()));
}

QString headLabelText(const HeadRef& head)
{
    if (const LocalBranch* branch = head.localBranch())
        return branch->name;
    return QStringLiteral("Detached head");
}

std::function<bool(const GCLocalBranch& branch)> currentBranchExclusionFilter(
    QPointer<QObject> sheet, std::weak_ptr<VirtualizedRepository> repository)
{
    return [sheet = std::move(sheet), repository = std::move(repository)](const GCLocalBranch& candidate) {
        const std::shared_ptr<VirtualizedRepository> model = repository.lock();
        if (!sheet || !model)
            return true;
        const HeadRef head = currentHead(*model);
        const LocalBranch* current = head.localBranch();
        return !current || !(LocalBranch(candidate.repository(), candidate.name()) == *current);
    };
}

std::optional<QString> centralBranchNameToPreselect(const VirtualizedRepository& repository)
{
    const HeadRef head = currentHead(repository);
    const LocalBranch* branch = head.localBranch();
    if (!branch)
        return std::nullopt;
    try {
        const std::optional<GCLocalBranch> gcBranch = branch->gcBranch();
        if (!gcBranch)
            return std::nullopt;
        const std::optional<GCBranch> central = Understanding(repository.liveRepository()).centralBranchJunction(*gcBranch);
        if (!central)
            return std::nullopt;
        return central->name();
    } catch (const BaseError&) {
        return std::nullopt;
    }
}

std::optional<HeadRef> headForUserInput(const std::weak_ptr<VirtualizedRepository>& repository, const QString& text)
{
    const std::shared_ptr<VirtualizedRepository> model = repository.lock();
    if (!model)
        return std::nullopt;
    try {
        return headRefForUserInput(model->liveRepository(), text);
    } catch (const BaseError&) {
        return std::nullopt;
    }
}

std::optional<GCCommit> commitOfHead(const HeadRef& head)
{
    if (const GCCommit* commit = head.detachedCommit())
        return *commit;
    try {
        return head.localBranch()->tipCommit();
    } catch (const BaseError&) {
        return std::nullopt;
    }
}

} // namespace BranchSheetSupport
