#include "history/VirtualHistory.h"

#include "gitkit/GCKeptCommits.h"
#include "gitkit/GCOwnPacks.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>

#include <gtest/gtest.h>

#include <set>

namespace {

using Operation = VirtualHistory::Operation;
using Mutation = VirtualHistory::CommitMutation;

/// Limits small enough that a few hundred realisations write loose objects, packs and merges of packs.
class RealizationWritesTest : public RealRepositoryTest {
protected:
    void SetUp() override
    {
        RealRepositoryTest::SetUp();
        GCOwnPacks::setLimits({.looseObjectLimit = 10, .packLimit = 6});
    }
    void TearDown() override
    {
        GCOwnPacks::waitForBackgroundMerges();
        GCOwnPacks::setLimits({});
    }

    int packCount() const { return int(QDir(fixture.gitDirectory() + "/objects/pack").entryList({"*.pack"}, QDir::Files).size()); }

    QStringList missing(const std::set<QString>& ids) const
    {
        QByteArray input;
        for (const QString& id : ids)
            input += id.toLatin1() + '\n';
        QStringList absent;
        for (const QString& line : fixture.git({"cat-file", "--batch-check"}, input).split('\n'))
            if (line.endsWith(" missing"))
                absent.append(line);
        return absent;
    }
};

//   c0 - c1 - ... - c11   main
//
// Each realisation writes new commits: rewording c0 copies all twelve (a pack), rewording c10 copies two (loose
// objects), moving c0 to the top makes new trees as well. Some results are kept under a branch, some only in a
// branch's reflog, one under a reference of Quilvo's own as a capture commit would be.
TEST_F(RealizationWritesTest, FiveHundredRealisationsKeepPacksFewAndLoseNothing)
{
    std::vector<PhysicalCommit> branch;
    for (int index = 0; index < 12; ++index) {
        const QString sha1 = fixture.commitFiles(QStringLiteral("Commit %1\n").arg(index), {{QStringLiteral("file%1.txt").arg(index), "content\n"}});
        branch.insert(branch.begin(), PhysicalCommit(QUuid::createUuid(), repository->findCommitWithSHA1(sha1), *repository));
    }
    fixture.git({"gc", "-q"});
    const int foreignPacks = packCount();

    std::set<QString> written;
    std::vector<VirtualHistory> histories;
    for (int number = 0; number < 500; ++number) {
        VirtualHistory history(repository, branch);
        const PhysicalCommit& target = number % 2 == 0 ? branch.back() : branch[1];
        if (number % 5 == 1)
            history.apply(Operation::MoveCommit{AnyCommit(branch.back()), AnyCommit(branch.front())});
        history.apply(Operation::MutateCommit{AnyCommit(target), Mutation::setMessage(QStringLiteral("Reworded %1\n").arg(number))});
        const GCCommit tip = *possible(history.realize()).tipCommit;
        for (const GCCommit& commit : chain(tip)) {
            written.insert(commit.SHA1());
            written.insert(commit.treeSHA1());
        }
        if (number % 100 == 0)
            fixture.git({"update-ref", "-m", "kept", QStringLiteral("refs/heads/kept-%1").arg(number), tip.SHA1()});
        if (number % 25 == 3)
            fixture.git({"update-ref", "-m", "moved", "refs/heads/moving", tip.SHA1()});
        if (number == 77)
            GCKeepCommitUnderReference(*repository, "refs/quilvo/capture", tip);
        if (number % 50 == 0)
            histories.push_back(history);
        // Merges run beside the realisations; once they are done the packs are few again.
        if (number % 10 == 9)
            GCOwnPacks::finishBackgroundMerges(*repository);
        else
            continue;
        ASSERT_LE(GCOwnPacks::listed(*repository).size(), 6) << "after realisation " << number;
    }

    EXPECT_LE(packCount(), foreignPacks + 6);
    EXPECT_GE(packCount(), foreignPacks + 1);  // the large writes did make packs
    EXPECT_TRUE(missing(written).isEmpty()) << missing(written).join('\n').toStdString();
    EXPECT_EQ(fixture.gitExitCode({"fsck", "--strict", "--no-dangling", "--no-progress"}), 0);
    EXPECT_EQ(fixture.gitExitCode({"rev-list", "--objects", "--all", "--reflog", "--quiet"}), 0);

    // Realisations cached before the merges still hand out commits whose content can be read.
    for (const VirtualHistory& history : histories) {
        const GCCommit tip = *possible(history.realize()).tipCommit;
        for (const GCCommit& commit : chain(tip))
            EXPECT_NO_THROW(repository->createInMemoryIndexForCommit(commit)) << commit.SHA1().toStdString();
    }
}

}
