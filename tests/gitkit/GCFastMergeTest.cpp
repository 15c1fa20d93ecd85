/*
 * Compares the quick merge, mergeTreesAlongChangedPaths, with the full one, mergeTrees. Random
 * trees are drawn as maps from path to file, written to a temporary repository as tree objects and
 * merged both ways. A tree from the quick merge must have the id the full merge's result has,
 * while an empty answer leaves the decision to the full merge. Ancestor, ours and theirs come from
 * one random generator, so the order of the draws is part of what a seed means. The remaining
 * tests compare a pick with git's own and measure the heap that remembered trees take.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCMergeSupport.h"
#include "gitkit/GCRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QMap>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// One file of a random tree. An empty rawMode means the digits follow from mode; writeTree doesn't
// look at rawMode, only writeRawTree writes it.
struct File {
    GCFileMode mode;
    QByteArray content;
    QByteArray rawMode;  // written instead of the mode's own digits: a mode libgit2 rewrites
    friend bool operator==(const File&, const File&) = default;
};
using Tree = QMap<QByteArray, File>;

// Texts long enough for rename detection to pair a file with a slightly changed copy of it.
QByteArray text(int family, int variant)
{
    // Twelve lines depend on the family alone and at most one on the variant, so text(2, 0) and
    // text(2, 1) differ by a single last line, while two families share no line.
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
    // Every key is looked at, since a folder's files need not sort next to a file of its name:
    // "a-b" comes between "a" and "a/one".
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        // The added slash keeps "a" from clashing with "ab/x". With "a/x/one" in the tree, "a" and
        // "a/x" are turned down and "a/x/two" fits. A path already present passes, so inserting it
        // replaces the file.
        if (it.key() != path && (it.key().startsWith(path + "/") || path.startsWith(it.key() + "/")))
            return false;
    }
    return true;
}

// Draws trees and changes to them from one seeded generator. A draw added or moved changes all
// that follow it for the same seed. A seed repeats its trees on one build only: the standard
// leaves open how the distribution maps numbers and in which order the arguments of text(pick(6),
// pick(3)) are evaluated.
class RandomTrees {
public:
    explicit RandomTrees(unsigned seed, bool hostile = false)
        : m_random(seed)
        , m_hostile(hostile)
    {
    }

    // Gives 0 to count - 1. The count must be at least 1, so callers check a list for emptiness
    // before they pick from it.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

    QByteArray randomPath()
    {
        // Names libgit2's full merge refuses or rewrites; "twice" is written as two entries of one name.
        static const char* hostile[] = {".git", "..", "git~1", ".GIT", "twice", "", "hooks"};
        // The flag is tested first, so ordinary trees spend no draw here. On hostile ones a
        // quarter of the paths take this branch.
        if (m_hostile && pick(4) == 0) {
            // An odd name stands alone, above or below another odd name, or inside "a". The empty
            // name gives paths such as "a/" and "/", which writeRawTree turns into entries without
            // a name.
            switch (pick(3)) {
            case 0:
                return hostile[pick(7)];
            case 1:
                return QByteArray(hostile[pick(7)]) + "/" + hostile[pick(7)];
            default:
                return QByteArray("a/") + hostile[pick(7)];
            }
        }
        // "a" is both a folder and a file name, and so is "x" one level down; that is how a file
        // on one side comes to stand where the other side has a folder.
        static const char* folders[] = {"a", "b", "c"};
        static const char* inner[] = {"x", "y"};
        static const char* names[] = {"one", "two", "three", "a", "x"};
        // Only 5 + 3 * 5 + 3 * 2 * 5 = 50 different paths can come out, few enough for both sides
        // to meet at the same path often.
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
        // The blob mode and the raw digits disagree on purpose: the tree object gets 100664.
        if (m_hostile && pick(12) == 0)
            return {GCFileMode::blob, text(pick(6), pick(3)), "100664"};
        // Of eight files, one is a link, one is executable and six are plain on average.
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
        // Makes 4 to 15 attempts. Paths that don't fit are dropped and repeated ones replace the
        // earlier file, so the tree may be smaller, but never empty, as the first path always
        // fits.
        const int count = 4 + pick(12);
        for (int attempt = 0; attempt < count; ++attempt) {
            const QByteArray path = randomPath();
            if (fits(tree, path))
                tree.insert(path, randomFile());
        }
        return tree;
    }

    // Works on its own copy, so both sides can start from the same ancestor. The other side's tree
    // serves only the step that repeats its changes; our side is drawn first and gets an empty
    // one.
    Tree change(Tree tree, const Tree& other)
    {
        // Zero to four steps; with zero the side equals its ancestor.
        const int count = pick(5);
        for (int step = 0; step < count; ++step) {
            // Listed anew at each step, because the step before may have added or removed paths.
            const QList<QByteArray> paths = tree.keys();
            // An empty path means there is nothing to work on. A hostile tree can hold a file
            // whose path is empty, and the steps pass over that one as well.
            const QByteArray existing = paths.isEmpty() ? QByteArray() : paths[pick(int(paths.size()))];
            switch (pick(8)) {
            case 0:  // edit
                // Mode stays as it was. Variant 3 can come from here alone, as randomFile stops at
                // 2.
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
                // The file leaves the tree before the target is checked, so "a" can become
                // "a/one". If the target still doesn't fit, the file stays out and the step
                // amounts to a deletion.
                File file = tree.take(existing);
                // A link's content is its target, so it gets no added line.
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
                // Takes the top folder: "a/x/one" makes "a" a file. Everything below is removed
                // first, and a name without a slash can't lie under another file, so no check with
                // fits is needed.
                if (!existing.isEmpty() && existing.contains('/')) {
                    const QByteArray folder = existing.left(existing.indexOf('/'));
                    // keys() returns a list of its own, which makes removing from the tree inside
                    // the loop possible.
                    for (const QByteArray& path : tree.keys()) {
                        if (path.startsWith(folder + "/"))
                            tree.remove(path);
                    }
                    tree.insert(folder, randomFile());
                }
                break;
            // Both 6 and 7 land here, so adding is twice as likely as any other step.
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
    bool m_hostile = false;
};

// Goes through an index, which builds the folders from the paths. For trees with ordinary names
// and modes only; the others need writeRawTree.
QString writeTree(const GCRepository& repository, const Tree& tree)
{
    const GCIndex index = repository.createInMemoryIndex();
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        repository.addFileEntry({it.key(), it->mode, repository.createBlobWithData(it->content), {}}, index);
    return repository.writeTreeFromIndex(index);
}

// Writes the tree byte by byte, so that names and modes libgit2 would refuse get in.
QString writeRawTree(const GCRepository& repository, const QString& gitDirectory, const Tree& tree, const QByteArray& folder = {})
{
    struct Entry {
        QByteArray name;
        bool isTree;
        RawTreeEntry raw;
    };
    // One call writes one level. The folder is empty or ends in a slash, and the whole map is
    // passed down: for folder "a/", the key "a/x/one" leaves "x/one", so "x" is written by a call
    // with "a/x/".
    QList<Entry> entries;
    QSet<QByteArray> subfolders;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (!it.key().startsWith(folder))
            continue;
        const QByteArray rest = it.key().mid(folder.size());
        if (const qsizetype slash = rest.indexOf('/'); slash >= 0) {
            const QByteArray name = rest.left(slash);
            // The first file met in a subfolder writes the whole subtree, since the entry needs
            // its id; further files of that subfolder add nothing.
            if (!subfolders.contains(name)) {
                subfolders.insert(name);
                entries.append({name, true, {"40000", name, writeRawTree(repository, gitDirectory, tree, folder + name + "/")}});
            }
            continue;
        }
        const QByteArray mode = !it->rawMode.isEmpty() ? it->rawMode
            : it->mode == GCFileMode::link                ? QByteArray("120000")
            : it->mode == GCFileMode::executable          ? QByteArray("100755")
                                                          : QByteArray("100644");
        const RawTreeEntry raw {mode, rest, repository.createBlobWithData(it->content)};
        entries.append({rest, false, raw});
        // The second entry has the same name, mode and blob, which a map by path couldn't hold.
        if (rest == "twice")
            entries.append({rest, false, raw});
    }
    // Git sorts a tree's entries as though folder names ended in a slash: the file "a.b" comes
    // before the folder "a", because "." is less than "/". Sorting by bare names would put them
    // the other way round.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return (a.isTree ? a.name + "/" : a.name) < (b.isTree ? b.name + "/" : b.name);
    });
    QList<RawTreeEntry> raw;
    for (const Entry& entry : entries)
        raw.append(entry.raw);
    // The leading colons reach the global helper that takes a list of entries; the function of the
    // same name here hides it otherwise.
    return ::writeRawTree(gitDirectory, raw);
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
        // One seed in eight on average has no ancestor; both sides then grow from an empty tree
        // and the merges get no base.
        const bool hasAncestor = random.pick(8) != 0;
        const Tree ancestor = hasAncestor ? random.ancestor() : Tree();
        const Tree ours = random.change(ancestor, {});
        const Tree theirs = random.change(ancestor, ours);
        const std::optional<QString> ancestorTree = hasAncestor ? std::optional(writeTree(repository, ancestor)) : std::nullopt;
        const QString ourTree = writeTree(repository, ours);
        const QString theirTree = writeTree(repository, theirs);

        const std::optional<QString> quick = repository.mergeTreesAlongChangedPaths(ancestorTree, ourTree, theirTree);
        // An empty answer is allowed for any seed; only its number is checked, after the loop.
        if (!quick) {
            ++full;
            continue;
        }
        ++fast;
        const GCIndex merged = repository.mergeTrees(ancestorTree, ourTree, theirTree);
        // Comes before the tree is written, as libgit2 writes no tree from an index with
        // conflicts.
        ASSERT_FALSE(merged.hasConflicts()) << "seed " << seed << ": the quick merge missed a conflict\nancestor:\n"
                                            << describe(ancestor) << "ours:\n" << describe(ours) << "theirs:\n" << describe(theirs);
        ASSERT_EQ(*quick, repository.writeTreeFromIndex(merged)) << "seed " << seed << "\nancestor:\n" << describe(ancestor) << "ours:\n"
                                                                  << describe(ours) << "theirs:\n" << describe(theirs);
    }
    // Both paths are exercised: the property says something about the quick one.
    EXPECT_GT(fast, 100);
    // Each seed counts once, so the two floors hold the quick merges between 101 and 359 of 400. A
    // change to the draws can shift these numbers.
    EXPECT_GT(full, 40);
    std::cout << "quick merges: " << fast << ", full merges: " << full << "\n";
}

// What a merge gave: a tree, a conflict, or the code of the error it threw.
struct MergeOutcome {
    // Set only when the merge ended with neither a conflict nor an error.
    std::optional<QString> tree;
    bool conflicts = false;
    int errorCode = 0;
};

TEST(GCFastMerge, GivesTheFullMergesTreeOrLeavesTheMergeToItOnHostileTrees)
{
    TemporaryRepository fixture;
    const GCRepository repository = GCRepository::create(fixture.path());
    const QString gitDirectory = repository.repositoryPath();
    int fast = 0;
    int refusedByBoth = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        RandomTrees random(seed, true);
        const bool hasAncestor = random.pick(8) != 0;
        const Tree ancestor = hasAncestor ? random.ancestor() : Tree();
        const Tree ours = random.change(ancestor, {});
        const Tree theirs = random.change(ancestor, ours);
        const std::optional<QString> ancestorTree = hasAncestor ? std::optional(writeRawTree(repository, gitDirectory, ancestor)) : std::nullopt;
        const QString ourTree = writeRawTree(repository, gitDirectory, ours);
        const QString theirTree = writeRawTree(repository, gitDirectory, theirs);
        const auto context = [&] {
            return "seed " + std::to_string(seed) + "\nancestor:\n" + describe(ancestor) + "ours:\n" + describe(ours) + "theirs:\n" + describe(theirs);
        };

        MergeOutcome quick;
        std::optional<QString> quickTree;
        try {
            quickTree = repository.mergeTreesAlongChangedPaths(ancestorTree, ourTree, theirTree);
        } catch (const GCError& error) {
            quick.errorCode = error.code();
        }
        // Without a tree, the error code tells a refusal from a merge that was merely handed on.
        if (!quickTree && quick.errorCode == 0)
            continue;  // left to the full merge
        MergeOutcome full;
        try {
            const GCIndex merged = repository.mergeTrees(ancestorTree, ourTree, theirTree);
            full.conflicts = merged.hasConflicts();
            if (!full.conflicts)
                full.tree = repository.writeTreeFromIndex(merged);
        } catch (const GCError& error) {
            full.errorCode = error.code();
        }
        // A refusal counts as right only if the full merge fails with the same code.
        if (quick.errorCode != 0) {
            ++refusedByBoth;
            ASSERT_EQ(full.errorCode, quick.errorCode) << context();
            continue;
        }
        ++fast;
        // Error and conflict are ruled out in this order before full.tree is read, since it holds
        // a value only then.
        ASSERT_EQ(full.errorCode, 0) << "the full merge refuses what the quick one took\n" << context();
        ASSERT_FALSE(full.conflicts) << "the quick merge missed a conflict\n" << context();
        ASSERT_EQ(*quickTree, *full.tree) << context();
    }
    EXPECT_GT(fast, 50);
    // Without this floor the test could pass although no seed reached the comparison of error
    // codes.
    EXPECT_GT(refusedByBoth, 5);
    std::cout << "quick merges: " << fast << ", refused by both: " << refusedByBoth << "\n";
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
    // Asked directly, because the picked commit alone doesn't tell which merge made its tree.
    ASSERT_TRUE(repository.mergeTreesAlongChangedPaths(baseCommit.treeSHA1(), ourCommit.treeSHA1(), theirCommit.treeSHA1()));
    const GCCommit picked = repository.cherryPickCommit(theirCommit, ourCommit, baseCommit, "Picked\n", nullptr);

    fixture.git({"cherry-pick", "--no-edit", theirs});
    // Compares trees, not commit ids, which also depend on the commit times.
    EXPECT_EQ(picked.treeSHA1(), fixture.revParse("HEAD^{tree}"));
}

// What a merge remembers of the trees it read goes with the repository: opening one repository after another, each
// merging trees new to it, and closing it keeps nothing, though weak references to each stay (as branches and
// histories in the undo steps keep them).
TEST(GCFastMerge, WhatItRemembersOfTreesGoesWithTheRepository)
{
    TemporaryRepository fixture;
    constexpr int folders = 1000;
    std::vector<GCRepository::Weak> closed;
    // The handle lives for one call and the weak reference pushed to the list outlives it. The
    // blob is shared by all files, so only the names make the trees differ: folder 3 in round 1
    // holds "f3/r1.3".
    const auto mergeNewTrees = [&](int round) {
        const GCRepository repository = GCRepository::open(fixture.path());
        closed.push_back(repository.weak());
        const QString blob = repository.createBlobWithData("content\n");
        const GCIndex index = repository.createInMemoryIndex();
        // Each folder holds a file named after the folder and the round: a tree of its own each time.
        for (int folder = 0; folder < folders; ++folder)
            repository.addFileEntry({QStringLiteral("f%1/r%2.%1").arg(folder).arg(round).toUtf8(), GCFileMode::blob, blob, {}}, index);
        const QString theirs = repository.writeTreeFromIndex(index);
        // Nothing changed on our side: the merge is their tree, every folder of it read.
        EXPECT_EQ(repository.mergeTreesAlongChangedPaths(std::nullopt, std::nullopt, theirs), theirs);
    };
    constexpr int rounds = 6;
    int next = 0;
    // The counter lives outside the rounds, so no call repeats a tree of an earlier one. The limit
    // is 6 * 1000 * 16 = 96000 bytes, while keeping 50 bytes for each folder's tree would come to
    // 300000.
    const long long kept = heapKeptByRounds(2, rounds, [&] { mergeNewTrees(next++); });
    // Remembering a tree takes some 50 bytes.
    EXPECT_LT(kept, rounds * folders * 16) << "bytes kept over " << rounds << " repositories";
    // Shows that the handle itself is gone, although the list still holds a weak reference to it.
    EXPECT_TRUE(closed.back().expired());
}

// The trees are given back whole when the handle is freed, the set's buckets too, since the set itself stays while
// weak references to the handle do.
TEST(GCFastMerge, ForgottenTreesGiveBackTheirMemory)
{
    const std::size_t before = heapBytesInUse();
    gcmerge::PlainTrees trees;
    for (std::uint32_t tree = 0; tree < 20000; ++tree) {
        git_oid id {};
        // The counter fills the first four bytes and the rest stay zero, which makes 20000
        // different ids. At 20 bytes each they take 400000 bytes, far above the limit below.
        std::memcpy(id.id, &tree, sizeof tree);
        trees.insert(id);
    }
    trees.clear();
    // Measured while the set is still alive, so its destructor can't help. The casts to a signed
    // type matter: if less heap is in use than before, an unsigned difference would wrap to a huge
    // number.
    EXPECT_LT(static_cast<long long>(heapBytesInUse()) - static_cast<long long>(before), 4096);
}

}
