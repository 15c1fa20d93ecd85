#pragma once

#include "gitkit/GCCommit.h"
#include "model/LocalBranch.h"
#include "model/RemoteBranch.h"

#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

class UndoManager;

/// Names one push and every undo and redo of it; tokens are told apart by identity alone.
class OperationLineageToken { };

/// The lineages whose remote write failed, held weakly: a token drops out once no undo step or task holds it.
class OperationLineageTokenSet {
public:
    void insert(const std::shared_ptr<OperationLineageToken>& token);
    bool contains(const std::shared_ptr<OperationLineageToken>& token) const;
    /// The tokens still alive.
    qsizetype count() const;

private:
    std::vector<std::weak_ptr<OperationLineageToken>> m_tokens;
};

/// What a successful push does to a local branch's upstream: make the pushed remote branch its upstream, or
/// remove its upstream.
struct BranchUpstreamAction {
    enum class Kind { assignTo, clearFrom };
    Kind kind;
    LocalBranch branch;

    /// The other kind for the same branch.
    BranchUpstreamAction inverse() const;
};

/// The remote tip a push expects to replace: read from the remote-tracking branch when the push starts, or a
/// given commit (none: the remote branch must not exist).
struct ExpectedRemoteTip {
    struct ReadNow { };
    std::variant<ReadNow, std::optional<GCCommit>> value;

    static ExpectedRemoteTip readNow() { return {ReadNow{}}; }
    static ExpectedRemoteTip known(std::optional<GCCommit> tip) { return {std::move(tip)}; }
};

/// The texts of one kind of push execution.
struct PushTexts {
    QString taskDescription;
    QString undoActionName;
    /// What the undo and redo descriptions and titles name ("push of “X”").
    QString operationText;
    QString errorTitle;

    /// The texts of a push or force push of the branch.
    static PushTexts forBranch(const QString& branchName, bool force);
    /// The texts of an undo or redo of a push described by `operationText`.
    static PushTexts forUndoOrRedo(const QString& operationText, bool undoing);
};

/// One execution of a push: the user's push or force push, or an undo or redo of one. The executions of one
/// lineage share its token.
struct PushExecution {
    /// The commit the remote branch is to point at; none deletes it.
    std::optional<GCCommit> tip;
    RemoteBranch remoteBranch;
    bool force = false;
    std::optional<BranchUpstreamAction> upstreamAction;
    QString taskDescription;
    QString operationText;
    QString errorTitle;
    /// The name of the undo step the execution registers; empty keeps the name the step has (undo and redo).
    QString undoActionName;
    std::weak_ptr<UndoManager> undoManager;
    ExpectedRemoteTip expectedRemoteTip;
    std::shared_ptr<OperationLineageToken> token;
};

/// The text a refused force push shows. An undo or redo names the terminal command that would do it anyway.
QString forcePushRejectionText(const PushExecution& execution, bool undoingOrRedoing);

/// The word as a POSIX shell reads it back: unchanged when it holds only letters, digits and "-._/", else in
/// single quotes.
QString shellQuoted(const QString& word);
