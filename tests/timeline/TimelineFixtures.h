#pragma once

#include "model/Commit.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/MainThreadScheduler.h"
#include "tests/support/TemporaryRepository.h"
#include "timeline/TimelineViewController.h"

#include <gtest/gtest.h>

/** A - B - C      main
         \
          D - E    topic (HEAD) */
inline void commitTopicBranchBehindMain(TemporaryRepository& repository)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.commitFiles("B", {{"b", "1"}});
    repository.git({"checkout", "-q", "-b", "topic"});
    repository.commitFiles("D", {{"d", "1"}});
    repository.commitFiles("E", {{"e", "1"}});
    repository.git({"checkout", "-q", "main"});
    repository.commitFiles("C", {{"c", "1"}});
    repository.git({"checkout", "-q", "topic"});
}

/// The lineage identifier of the branch's commit, or else of a merged-in commit, with that summary.
inline QUuid lineageOfSummary(const VirtualizedRepository& model, const QString& summary)
{
    for (const AnyCommit& commit : model.history().projectedCommits()) {
        if (messageSummary(commit) == summary)
            return commit.lineageID();
    }
    for (const auto& [merge, ancestors] : model.cachedPhysicalSecondaryHeadAncestorsByMergeCommitLineage().asKeyValueRange()) {
        for (const PhysicalCommit& ancestor : ancestors) {
            if (messageSummary(ancestor) == summary)
                return ancestor.lineageID();
        }
    }
    ADD_FAILURE() << "no commit " << summary.toStdString();
    return {};
}

/// The first row of the timeline whose commit has that summary.
inline int rowOfSummary(const TimelineViewController& timeline, const QString& summary)
{
    for (int row = 0; row < timeline.rows().rowCount(); ++row) {
        const std::optional<AnyCommit> commit = timeline.commitForRow(row);
        if (commit && messageSummary(*commit) == summary)
            return row;
    }
    ADD_FAILURE() << "no row " << summary.toStdString();
    return -1;
}

/// "dough", "none" or the selected commits' summaries joined with spaces.
inline QString selectionText(const TimelineViewController& timeline, const VirtualizedRepository& model)
{
    using Selection = TimelineViewController::Selection;
    const Selection selected = timeline.selection();
    if (selected.isNone())
        return QStringLiteral("none");
    if (std::holds_alternative<Selection::Dough>(selected.value))
        return QStringLiteral("dough");
    QStringList summaries;
    for (const QUuid& lineageID : std::get<Selection::Commits>(selected.value).lineageIDs) {
        if (const std::optional<AnyCommit> commit = model.commitWithLineageID(lineageID))
            summaries.append(messageSummary(*commit));
        else if (const std::optional<PhysicalCommit> secondary = model.secondaryAncestorWithLineageID(lineageID))
            summaries.append(messageSummary(*secondary));
        else
            summaries.append(QStringLiteral("?"));
    }
    return summaries.join(' ');
}

/// Ends the turn of the event loop as the application's would: what is due now runs, and the repository's change
/// notice arrives.
inline void endTurn(ManualScheduler& scheduler, VirtualizedRepository& model)
{
    scheduler.advance(std::chrono::milliseconds(1));
    model.liveRepository().flushUpdateTimer();
}
