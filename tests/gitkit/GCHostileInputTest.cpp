#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <gtest/gtest.h>

namespace {

struct ModeCase {
    const char* name;
    QByteArray mode;
    const char* operation;  // "cherry-pick", "merge" or "tree merge"
};

void PrintTo(const ModeCase& modeCase, std::ostream* stream)
{
    *stream << modeCase.name;
}

class GCHostileTreeModes : public ::testing::TestWithParam<ModeCase> {};

// B - O  main: changes f
//  `- T  theirs: adds m with the crafted mode
TEST_P(GCHostileTreeModes, AModeGitDoesNotKnowIsAnErrorNotACrash)
{
    const ModeCase& row = GetParam();
    TemporaryRepository fixture;
    const QString gitDirectory = fixture.gitDirectory();
    const QString a = fixture.git({"hash-object", "-w", "--stdin"}, "a\n");
    const QString b = fixture.git({"hash-object", "-w", "--stdin"}, "b\n");
    const QString baseTree = writeRawTree(gitDirectory, {{"100644", "f", a}});
    const QString ourTree = writeRawTree(gitDirectory, {{"100644", "f", b}});
    const QString theirTree = writeRawTree(gitDirectory, {{"100644", "f", a}, {row.mode, "m", b}});
    const QString base = fixture.git({"commit-tree", baseTree, "-m", "Base"});
    const QString ours = fixture.git({"commit-tree", ourTree, "-p", base, "-m", "Ours"});
    const QString theirs = fixture.git({"commit-tree", theirTree, "-p", base, "-m", "Theirs"});

    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit baseCommit = repository.findCommitWithSHA1(base);
    const GCCommit ourCommit = repository.findCommitWithSHA1(ours);
    const GCCommit theirCommit = repository.findCommitWithSHA1(theirs);
    const GCFailure failure = failureOf([&] {
        const QString operation = row.operation;
        if (operation == "cherry-pick")
            repository.cherryPickCommit(theirCommit, ourCommit, baseCommit, "Picked\n", nullptr);
        else if (operation == "merge")
            repository.mergeCommit(theirCommit, ourCommit, baseCommit, "Merged\n", nullptr);
        else
            repository.mergeTrees(baseTree, ourTree, theirTree);
    });
    EXPECT_NE(failure.code, 0);
    EXPECT_TRUE(failure.message.contains("“m”")) << failure.message.toStdString();
    EXPECT_TRUE(failure.message.contains("file mode")) << failure.message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, GCHostileTreeModes,
    ::testing::Values(ModeCase {"ZeroInACherryPick", "0", "cherry-pick"}, ModeCase {"ZeroInAMerge", "0", "merge"},
        ModeCase {"ZeroInATreeMerge", "0", "tree merge"}, ModeCase {"OwnerOnlyFileInACherryPick", "100600", "cherry-pick"},
        ModeCase {"UnknownTypeInAMerge", "140000", "merge"}, ModeCase {"NoTypeInATreeMerge", "777", "tree merge"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}
