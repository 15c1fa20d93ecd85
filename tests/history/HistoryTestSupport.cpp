/*
 * Builds the repositories and commits that the history tests work on, and turns edited histories
 * into short strings that a test can compare. One set of letter commits is made on first use and
 * then shared; it pairs a letter with a commit and an identifier, and the describing functions go
 * back from identifiers to letters. The identifiers are drawn anew in each run, so expectations
 * are best written in letters. The free functions walk first parents, unwrap an outcome and edit a
 * history at random.
 */
#include "tests/history/HistoryTestSupport.h"

#include "model/Overloaded.h"
#include "tests/support/TemporaryRepository.h"

#include <QDateTime>
#include <QStringList>

#include <stdexcept>

const VirtualHistory::RealizationOutcome::Possible& possible(const VirtualHistory::RealizationOutcome& outcome)
{
    // The returned reference points into `outcome`, so the outcome must outlive it.
    const auto* possible = std::get_if<VirtualHistory::RealizationOutcome::Possible>(&outcome.value);
    if (!possible)
        throw std::runtime_error("the outcome is not possible");
    return *possible;
}

std::vector<GCCommit> firstParentChain(const GCRepository& repository, std::optional<GCCommit> tip)
{
    std::vector<GCCommit> commits;
    while (tip) {
        commits.push_back(*tip);
        const std::vector<GCCommit> parents = repository.lookupParentsForCommit(*tip);
        // Further parents of a merge are passed over. A commit without parents ends the walk and
        // is the last one in the result.
        tip = parents.empty() ? std::nullopt : std::optional<GCCommit>(parents.front());
    }
    return commits;
}

void applyRandomEdits(VirtualHistory& history, std::mt19937& random, int steps)
{
    using Operation = VirtualHistory::Operation;
    using Mutation = VirtualHistory::CommitMutation;
    // Both bounds are inclusive, so below(4) gives 0 to 3. The count must be at least 1, as `count
    // - 1` would wrap around for 0.
    const auto below = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
    int rewords = 0;
    for (int step = 0; step < steps; ++step) {
        const std::vector<AnyCommit> projected = history.projectedCommits();
        // Of five projected commits this picks index 0 to 3, never the last; at least two must be
        // projected. `projected` is a copy, so the target stays valid while the history changes.
        const AnyCommit& target = projected[below(projected.size() - 1)];
        switch (below(4)) {
        case 0:
            // The second commit may be any projected one, the target itself and the last one
            // included.
            history.apply(Operation::MoveCommit{target, projected[below(projected.size())]});
            break;
        case 1:
            history.apply(Operation::RemoveCommit{target});
            break;
        case 2:
            history.apply(Operation::MutateCommit{target, Mutation::fixupIntoParent()});
            break;
        default:
            history.apply(Operation::MutateCommit{target, Mutation::setMessage(QStringLiteral("Reworded %1").arg(++rewords))});
            break;
        }
    }
}

void RealRepositoryTest::SetUp()
{
    fixture.git({"config", "user.name", "Ada Tester"});
    fixture.git({"config", "user.email", "ada@example.com"});
    repository = GCRepository::open(fixture.path());
}

const LetterCommits& LetterCommits::shared()
{
    // Built at the first call and kept until the program ends, so tests that use no letter commits
    // do not pay for the git commands.
    static const LetterCommits commits;
    return commits;
}

std::vector<GCCommit> LetterCommits::makeChain(const GCRepository& repository, const GCCommit& root, int count,
    const QString& messagePrefix)
{
    std::vector<GCCommit> chain;
    chain.reserve(static_cast<std::size_t>(count));
    GCCommit parent = root;
    const GCSignature signature{"Quilvo Test", "test@example.com", QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)};
    for (int index = 0; index < count; ++index) {
        // The tree is handed on from the root, so the commits differ in parent and message only.
        // The fixed signature keeps their ids the same from run to run.
        parent = repository.createCommitFromTree(parent.treeSHA1(), {parent}, signature, signature,
            messagePrefix + QString::number(index) + "\n");
        chain.push_back(parent);
    }
    // Made oldest first, returned newest first: a count of 3 with the prefix "c" gives c2, c1, c0.
    // The root is not in the list.
    return {chain.rbegin(), chain.rend()};
}

LetterCommits::LetterCommits()
    : m_fixture(std::make_unique<TemporaryRepository>())
{
    const QString root = m_fixture->commitFiles("Root", {{"file.txt", "root\n"}});
    // Oldest first: H is the oldest commit of the branch, A its tip.
    for (char letter : QByteArray("HGFEDCBA"))
        m_fixture->commitFiles(QString(QChar(letter)), {{"file.txt", QByteArray(1, letter) + "\n"}});
    m_repository = GCRepository::open(m_fixture->path());

    GCCommit commit = m_repository->findCommitWithSHA1(m_fixture->revParse("HEAD"));
    // HEAD is A, the commit made last. After H the walk steps once more, onto the root commit, so
    // front() has a parent to read each time.
    for (char letter : QByteArray("ABCDEFGH")) {
        m_commits.emplace(letter, commit);
        commit = m_repository->lookupParentsForCommit(commit).front();
    }
    const GCCommit rootCommit = m_repository->findCommitWithSHA1(root);
    // The three are siblings with the same tree, parent and signature; the letter in the message
    // is what gives each its own id.
    for (char letter : QByteArray("XYZ")) {
        const GCSignature signature{"Side", "side@example.com", QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC)};
        m_commits.emplace(letter, m_repository->createCommitFromTree(rootCommit.treeSHA1(), {rootCommit}, signature,
                                      signature, QString(QChar(letter))));
    }
    for (const auto& [letter, gcCommit] : m_commits)
        m_lineageIDs.emplace(letter, QUuid::createUuid());
}

PhysicalCommit LetterCommits::physical(char letter) const
{
    return PhysicalCommit(lineageID(letter), gcCommit(letter), std::vector<GCCommit>{});
}

GCCommit LetterCommits::gcCommit(char letter) const
{
    return m_commits.at(letter);
}

std::vector<PhysicalCommit> LetterCommits::initialList(int count) const
{
    std::vector<PhysicalCommit> list;
    // Counts up to 8 give A to H. A count of 9 would ask for 'I', which has no commit, and the
    // map's at() throws.
    for (int index = 0; index < count; ++index)
        list.push_back(physical(static_cast<char>('A' + index)));
    return list;
}

char LetterCommits::letterOf(const QUuid& lineageID) const
{
    for (const auto& [letter, id] : m_lineageIDs) {
        if (id == lineageID)
            return letter;
    }
    return '?';
}

QString LetterCommits::describeInsertions(const VirtualHistory& history) const
{
    QStringList parts;
    for (const VirtualHistory::CommitInsertion& insertion : history.commitInsertions()) {
        QString part;
        const QUuid sourceLineageID = insertion.sourceCommit().lineageID();
        std::visit(overloaded{
                       [&](const VirtualHistory::CommitInsertion::CherryPick&) { part = QChar(letterOf(sourceLineageID)); },
                       [&](const VirtualHistory::CommitInsertion::Merge&) {
                           part = QStringLiteral("M(%1)").arg(letterOf(sourceLineageID));
                       },
                   },
            insertion.source);
        const bool isMerge = std::holds_alternative<VirtualHistory::CommitInsertion::Merge>(insertion.source);
        // A cherry-pick that keeps its source's identifier shows the letter alone, whereas a merge
        // names a known identifier even then, as in "M(X):X". The marks below follow the
        // identifier: a fixup of X under C's identifier reads "X:Cf".
        if (letterOf(insertion.lineageID) == '?')
            part += u'+';
        else if (isMerge || insertion.lineageID != sourceLineageID)
            part += QStringLiteral(":%1").arg(letterOf(insertion.lineageID));
        if (insertion.mutation.isFixupIntoParent())
            part += u'f';
        if (std::holds_alternative<VirtualHistory::CommitMutation::SetMessage>(insertion.mutation.mutationCase()))
            part += u'r';
        if (insertion.pauseForEditing)
            part += u'p';
        if (!insertion.flags.empty())
            part += u'!';
        parts << part;
    }
    return parts.join(u' ');
}

QString LetterCommits::describeProjected(const VirtualHistory& history) const
{
    QStringList parts;
    for (const AnyCommit& commit : history.projectedCommits())
        parts << QString(QChar(letterOf(commit.lineageID())));
    return parts.join(u' ');
}

QString LetterCommits::describeStart(const VirtualHistory& history) const
{
    const auto& start = history.replacedRangeStartCommit();
    return start ? QString(QChar(letterOf(start->lineageID()))) : QStringLiteral("-");
}
