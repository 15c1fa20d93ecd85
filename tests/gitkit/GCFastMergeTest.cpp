#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "tests/support/TemporaryRepository.h"

#include <QMap>

#include <gtest/gtest.h>

#include <random>

namespace {

struct File {
    GCFileMode mode;
    QByteArray content;
    friend bool operator==(const File&, const File&) = default;
};
using Tree = QMap<QByteArray, File>;

// Texts long enough for rename detection to pair a file with a slightly changed copy of it.
QByteArray text(int family, int variant)
{
    QByteArray result;
    for (int line = 0; line < 12; ++line)
        result += "family " + QByteArray::number(family) + " line " + QByteArray::number(line) + "\n";
    if (variant > 0)
        result += "variant " + QByteArray::number(variant) + "\n";
    return result;
}

// Whether a path can join the tree without a file standing where a folder must be, or the reverse.
bool fits(const Tree& tree, const QByteArray& path)
{
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (it.key() != path && (it.key().startsWith(path + "/") || path.startsWith(it.key() + "/")))
            return false;
    }
    return true;
}

class RandomTrees {
public:
    explicit RandomTrees(unsigned seed)
        : m_random(seed)
    {
    }

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

    QByteArray randomPath()
    {
        static const char* folders[] = {"a", "b", "c"};
        static const char* inner[] = {"x", "y"};
        static const char* names[] = {"one", "two", "three", "a", "x"};
        switch (pick(3)) {
        case 0:
            return names[pick(5)];
        case 1:
            return QByteArray(folders[pick(3)]) + "/" + names[pick(5)];
        default:
            return QByteArray(folders[pick(3)]) + "/" + inner[pick(2)] + "/" + names[pick(5)];
        }
    }

    File randomFile()
    {
        switch (pick(8)) {
        case 0:
            return {GCFileMode::link, "target-" + QByteArray::number(pick(3))};
        case 1:
            return {GCFileMode::executable, text(pick(6), pick(3))};
        default:
            return {GCFileMode::blob, text(pick(6), pick(3))};
        }
    }

    Tree ancestor()
    {
        Tree tree;
        const int count = 4 + pick(12);
        for (int attempt = 0; attempt < count; ++attempt) {
            const QByteArray path = randomPath();
            if (fits(tree, path))
                tree.insert(path, randomFile());
        }
        return tree;
    }

    Tree change(Tree tree, const Tree& other)
    {
        const int count = pick(5);
        for (int step = 0; step < count; ++step) {
            const QList<QByteArray> paths = tree.keys();
            const QByteArray existing = paths.isEmpty() ? QByteArray() : paths[pick(int(paths.size()))];
            switch (pick(8)) {
            case 0:  // edit
                if (!existing.isEmpty())
                    tree[existing].content = text(pick(6), pick(4));
                break;
            case 1:  // delete
                if (!existing.isEmpty())
                    tree.remove(existing);
                break;
            case 2: {  // rename, sometimes with an edit
                const QByteArray target = randomPath();
                if (existing.isEmpty() || tree.contains(target))
                    break;
                File file = tree.take(existing);
                if (pick(2) == 0 && file.mode != GCFileMode::link)
                    file.content += "renamed\n";
                if (fits(tree, target))
                    tree.insert(target, file);
                break;
            }
            case 3:  // mode change
                if (!existing.isEmpty() && tree[existing].mode != GCFileMode::link)
                    tree[existing].mode = tree[existing].mode == GCFileMode::blob ? GCFileMode::executable : GCFileMode::blob;
                break;
            case 4:  // the other side's version of a path: identical changes on both sides
                if (!other.isEmpty()) {
                    const QByteArray path = other.keys()[pick(int(other.size()))];
                    if (fits(tree, path))
                        tree.insert(path, other[path]);
                }
                break;
            case 5:  // a file replaces a folder
                if (!existing.isEmpty() && existing.contains('/')) {
                    const QByteArray folder = existing.left(existing.indexOf('/'));
                    for (const QByteArray& path : tree.keys()) {
                        if (path.startsWith(folder + "/"))
                            tree.remove(path);
                    }
                    tree.insert(folder, randomFile());
                }
                break;
            default: {  // add
                const QByteArray path = randomPath();
                if (fits(tree, path))
                    tree.insert(path, randomFile());
                break;
            }
            }
        }
        return tree;
    }

private:
    std::mt19937 m_random;
};

QString writeTree(const GCRepository& repository, const Tree& tree)
{
    const GCIndex index = repository.createInMemoryIndex();
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        repository.addFileEntry({it.key(), it->mode, repository.createBlobWithData(it->content), {}}, index);
    return repository.writeTreeFromIndex(index);
}

std::string describe(const Tree& tree)
{
    std::string result;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        result += "  " + it.key().toStdString() + " (" + std::to_string(int(it->mode)) + ") " + it->content.left(20).replace('\n', ' ').toStdString() + "\n";
    return result;
}

TEST(GCFastMerge, GivesTheFullMergesTreeOrLeavesTheMergeToIt)
{
    TemporaryRepository fixture;
    const GCRepository repository = GCRepository::create(fixture.path());
    int fast = 0;
    int full = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        RandomTrees random(seed);
        const bool hasAncestor = random.pick(8) != 0;
        const Tree ancestor = hasAncestor ? random.ancestor() : Tree();
        const Tree ours = random.change(ancestor, {});
        const Tree theirs = random.change(ancestor, ours);
        const std::optional<QString> ancestorTree = hasAncestor ? std::optional(writeTree(repository, ancestor)) : std::nullopt;
        const QString ourTree = writeTree(repository, ours);
        const QString theirTree = writeTree(repository, theirs);

        const std::optional<QString> quick = repository.mergeTreesAlongChangedPaths(ancestorTree, ourTree, theirTree);
        if (!quick) {
            ++full;
            continue;
        }
        ++fast;
        const GCIndex merged = repository.mergeTrees(ancestorTree, ourTree, theirTree);
        ASSERT_FALSE(merged.hasConflicts()) << "seed " << seed << ": the quick merge missed a conflict\nancestor:\n"
                                            << describe(ancestor) << "ours:\n" << describe(ours) << "theirs:\n" << describe(theirs);
        ASSERT_EQ(*quick, repository.writeTreeFromIndex(merged)) << "seed " << seed << "\nancestor:\n" << describe(ancestor) << "ours:\n"
                                                                  << describe(ours) << "theirs:\n" << describe(theirs);
    }
    // Both paths are exercised: the property says something about the quick one.
    EXPECT_GT(fast, 100);
    EXPECT_GT(full, 40);
    std::cout << "quick merges: " << fast << ", full merges: " << full << "\n";
}

// B - O  main: changes a/one
//  `- T  theirs: changes c/x/two
// Disjoint changes in different folders take the quick path, and the commit it makes is what git makes.
TEST(GCFastMerge, DisjointChangesMakeTheSameCommitAsGit)
{
    TemporaryRepository fixture;
    fixture.git({"config", "user.name", "Quinn Merger"});
    fixture.git({"config", "user.email", "quinn@example.com"});
    const QString base = fixture.commitFiles("Base", {{"a/one", text(1, 0)}, {"c/x/two", text(2, 0)}, {"c/y/three", text(3, 0)}});
    fixture.git({"checkout", "-q", "-b", "theirs"});
    const QString theirs = fixture.commitFiles("Theirs", {{"c/x/two", text(2, 1)}});
    fixture.git({"checkout", "-q", "main"});
    const QString ours = fixture.commitFiles("Ours", {{"a/one", text(1, 2)}});

    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit baseCommit = repository.findCommitWithSHA1(base);
    const GCCommit ourCommit = repository.findCommitWithSHA1(ours);
    const GCCommit theirCommit = repository.findCommitWithSHA1(theirs);
    ASSERT_TRUE(repository.mergeTreesAlongChangedPaths(baseCommit.treeSHA1(), ourCommit.treeSHA1(), theirCommit.treeSHA1()));
    const GCCommit picked = repository.cherryPickCommit(theirCommit, ourCommit, baseCommit, "Picked\n", nullptr);

    fixture.git({"cherry-pick", "--no-edit", theirs});
    EXPECT_EQ(picked.treeSHA1(), fixture.revParse("HEAD^{tree}"));
}

}
