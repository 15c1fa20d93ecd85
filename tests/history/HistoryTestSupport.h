#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "history/VirtualHistory.h"
#include "model/AnyCommit.h"
#include "model/PhysicalCommit.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"

#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

/// The realisation's result when it is possible; throws when it is not.
const VirtualHistory::RealizationOutcome::Possible& possible(const VirtualHistory::RealizationOutcome& outcome);

/// The first-parent chain of a commit, newest first; empty for no commit.
std::vector<GCCommit> firstParentChain(const GCRepository& repository, std::optional<GCCommit> tip);

/// Applies `steps` random moves, removals, fixups and rewords ("Reworded 1", ...). The oldest commit stays out of
/// edits: a fixup needs a commit below it.
void applyRandomEdits(VirtualHistory& history, std::mt19937& random, int steps);

/// A real repository made with the git command, opened with gitkit; its user commits what is made in memory.
class RealRepositoryTest : public testing::Test {
protected:
    void SetUp() override;

    /// The first-parent chain of a commit, newest first.
    std::vector<GCCommit> chain(std::optional<GCCommit> tip) const { return firstParentChain(*repository, std::move(tip)); }

    TemporaryRepository fixture;
    std::optional<GCRepository> repository;
};

/// Commits named by one letter in one real repository, made once for the whole test program:
//
//   H - G - F - E - D - C - B - A   main (A is the tip)
//   X, Y, Z                          three commits on other branches
//
/// Each letter has a fixed lineage identifier.
class LetterCommits {
public:
    static const LetterCommits& shared();

    /// Makes a chain of `count` commits on top of a root commit, each with its own tree, newest first.
    static std::vector<GCCommit> makeChain(const GCRepository& repository, const GCCommit& root, int count,
        const QString& messagePrefix);

    const GCRepository& repository() const { return *m_repository; }
    PhysicalCommit physical(char letter) const;
    GCCommit gcCommit(char letter) const;
    QUuid lineageID(char letter) const { return m_lineageIDs.at(letter); }

    /// The branch's first `count` letters from the tip ("A", "B", ...) as an initial commit list.
    std::vector<PhysicalCommit> initialList(int count) const;
    VirtualHistory unedited(int count) const { return VirtualHistory(repository(), initialList(count)); }

    /// The letter whose lineage identifier this is, or '?' for an identifier made by an edit.
    char letterOf(const QUuid& lineageID) const;

    /// "A B+ Xf:C Cr Dp D! M(X)+": each insertion by the letter of its source commit; "+" a new lineage identifier,
    /// ":L" the identifier of letter L, then "f" fixup, "r" new message, "p" paused, "!" flagged.
    QString describeInsertions(const VirtualHistory& history) const;
    /// "A B ?": each projected commit by the letter of its lineage identifier.
    QString describeProjected(const VirtualHistory& history) const;
    /// The start commit's letter, or "-" when there is none.
    QString describeStart(const VirtualHistory& history) const;

private:
    LetterCommits();

    std::unique_ptr<TemporaryRepository> m_fixture;
    std::optional<GCRepository> m_repository;
    std::map<char, GCCommit> m_commits;
    std::map<char, QUuid> m_lineageIDs;
};
