/*
 * Checks how two indexes are compared: which paths must be written, deleted or set aside as other
 * conflicts, when files and conflicts count as equal, and how the index value types print and
 * hash. Indexes are built in memory from short text entries, and conflicts are copied into them
 * out of real tree merges. The table rows pass through one parameterized test, which builds an old
 * and a new index and compares the three resulting lists with the row. Those rows share one
 * temporary repository, while the equality tests create their own.
 */
#include "gitkit/GCRepository.h"
#include "model/IndexConflictChunk.h"
#include "model/IndexFileInfo.h"
#include "model/IndexSnapshot.h"
#include "tests/support/TemporaryRepository.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QByteArray numberedLines(int count, const QByteArray& tag = {})
{
    QByteArray text;
    for (int line = 1; line <= count; ++line)
        text += "line " + QByteArray::number(line) + tag + "\n";
    return text;
}

// Forty characters is the length of a SHA-1 in hex, so the argument must be a hex digit.
QString fakeSHA1(char digit)
{
    return QString(40, QLatin1Char(digit));
}

// Entries written as "path:digit" (a blob with a made-up SHA-1 of that digit), "path:digit:x" (executable)
// or "path:digit:s" (a submodule commit).
GCIndexFile fileFromText(const QByteArray& text)
{
    // The path must hold no colon, and the second part must not be empty because its first
    // character is read unchecked. "b:2:x" gives path b, forty 2s and the executable mode.
    const QList<QByteArray> parts = text.split(':');
    GCFileMode mode = GCFileMode::blob;
    // Any third part other than "x" makes a submodule entry, not only "s".
    if (parts.size() > 2)
        mode = parts[2] == "x" ? GCFileMode::executable : GCFileMode::commit;
    return {parts[0], mode, fakeSHA1(parts[1][0]), {}};
}

// Indexes whose conflicts come from real merges of small trees.
class IndexShapes {
public:
    // Must stay declared before the repository: members are initialized in this order, and the
    // repository's initializer asks the fixture for its path. Destruction runs the other way
    // round, so the repository goes first.
    TemporaryRepository fixture;
    GCRepository repository = GCRepository::open(fixture.path());

    // Builds a fresh index on each call, conflicts first and plain entries after them.
    // index({"x:1"}, plain) therefore holds the conflict at p.txt next to the file x.
    GCIndex index(const QList<QByteArray>& files, const std::optional<GCIndex>& conflicts = std::nullopt) const
    {
        GCIndex result = repository.createInMemoryIndex();
        if (conflicts) {
            for (const GCIndexConflict& conflict : conflicts->conflicts())
                repository.copyConflict(conflict.path, *conflicts, result);
        }
        for (const QByteArray& text : files)
            repository.addFileEntry(fileFromText(text), result);
        return result;
    }

    // p.txt changed on both sides: all three sides at one path.
    GCIndex plainConflict() const
    {
        // Both sides change all five lines, each in its own way, so no part of the file can merge
        // by itself.
        return merge({{"p.txt", numberedLines(5)}}, {{"p.txt", numberedLines(5, " ours")}}, {{"p.txt", numberedLines(5, " theirs")}});
    }
    // a.txt renamed to b.txt on our side and deleted on theirs: ancestor a.txt, ours b.txt, no their side.
    GCIndex renameDeleteConflict() const
    {
        // The content stays identical so that the merge can recognise b.txt as the renamed a.txt.
        // The empty third list is the deletion on their side.
        return merge({{"a.txt", numberedLines(30)}}, {{"b.txt", numberedLines(30)}}, {});
    }
    // n.txt added on both sides: no ancestor.
    GCIndex addAddConflict() const { return merge({}, {{"n.txt", "ours\n"}}, {{"n.txt", "theirs\n"}}); }

private:
    // Stores each content as a blob, then hands mktree one line per file and returns the SHA-1 of
    // the new tree. mktree builds a single level, so paths must not contain a slash. An empty list
    // gives the empty tree.
    QString tree(const QList<QPair<QByteArray, QByteArray>>& files) const
    {
        QByteArray listing;
        for (const auto& [path, content] : files)
            listing += "100644 blob " + fixture.git({"hash-object", "-w", "--stdin"}, content).toLatin1() + "\t" + path + "\n";
        return fixture.git({"mktree"}, listing);
    }
    GCIndex merge(const QList<QPair<QByteArray, QByteArray>>& base, const QList<QPair<QByteArray, QByteArray>>& ours,
        const QList<QPair<QByteArray, QByteArray>>& theirs) const
    {
        const GCIndex merged = repository.mergeTrees(tree(base), tree(ours), tree(theirs));
        // A merge without conflicts would leave the callers testing nothing. ASSERT_TRUE can't be
        // used here, as it returns without a value.
        EXPECT_TRUE(merged.hasConflicts());
        return merged;
    }
};

// Bundles the three lists so that one EXPECT_EQ covers them. The defaulted comparison goes element
// by element, so order and duplicates count.
struct ChangedPaths {
    QList<QByteArray> toWrite;
    QList<QByteArray> toDelete;
    QList<QByteArray> otherConflicts;
    friend bool operator==(const ChangedPaths&, const ChangedPaths&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChangedPaths.
void PrintTo(const ChangedPaths& paths, std::ostream* stream)
{
    const auto join = [](const QList<QByteArray>& list) { return QByteArrayList(list).join(' ').toStdString(); };
    *stream << "write [" << join(paths.toWrite) << "] delete [" << join(paths.toDelete) << "] other [" << join(paths.otherConflicts)
            << "]";
}

ChangedPaths changedPaths(const std::optional<GCIndex>& oldIndex, const GCIndex& newIndex)
{
    ChangedPaths paths;
    changedPathsBetweenIndexes(oldIndex, newIndex, &paths.toWrite, &paths.toDelete, &paths.otherConflicts);
    // The order of these two lists is not under test. otherConflicts stays unsorted, so the rows
    // also pin its order, such as a.txt before b.txt for the rename.
    std::sort(paths.toWrite.begin(), paths.toWrite.end());
    std::sort(paths.toDelete.begin(), paths.toDelete.end());
    return paths;
}

enum class Conflict { none, plain, renameDelete, addAdd };

// The expected write and delete lists must be given in sorted order, because changedPaths sorts
// the actual ones. The name becomes part of the test's name, so it must be unique and made of
// letters and digits.
struct ThreeListCase {
    const char* name;
    std::optional<QList<QByteArray>> oldFiles;  // absent: no old index
    QList<QByteArray> newFiles;
    Conflict conflict;
    ChangedPaths expected;
};

void PrintTo(const ThreeListCase& row, std::ostream* stream)
{
    *stream << row.name;
}

class ThreeLists : public testing::TestWithParam<ThreeListCase> {
protected:
    static IndexShapes& shapes()
    {
        // Created by the first row that asks and kept until the process ends, which spares a new
        // repository per row. Rows may only add objects to it, or they would influence each other.
        static IndexShapes instance;
        return instance;
    }
};

}

TEST_P(ThreeLists, SortsEveryPathIntoItsList)
{
    const ThreeListCase& row = GetParam();
    IndexShapes& shape = shapes();
    // Stays empty for Conflict::none, and index() then copies no conflicts.
    std::optional<GCIndex> conflicts;
    switch (row.conflict) {
    case Conflict::none:
        break;
    case Conflict::plain:
        conflicts = shape.plainConflict();
        break;
    case Conflict::renameDelete:
        conflicts = shape.renameDeleteConflict();
        break;
    case Conflict::addAdd:
        conflicts = shape.addAddConflict();
        break;
    }
    // The old index gets no conflicts in any row. An absent list gives no index at all, which is
    // different from an empty index.
    const std::optional<GCIndex> oldIndex = row.oldFiles ? std::optional<GCIndex>(shape.index(*row.oldFiles)) : std::nullopt;
    const GCIndex newIndex = shape.index(row.newFiles, conflicts);
    EXPECT_EQ(changedPaths(oldIndex, newIndex), row.expected);

    // The order in which the entries were added plays no part.
    QList<QByteArray> reversed = row.newFiles;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(changedPaths(oldIndex, shape.index(reversed, conflicts)), row.expected);

    // Null lists are skipped.
    changedPathsBetweenIndexes(oldIndex, newIndex, nullptr, nullptr, nullptr);
}

// In the row with a:9, a differs in content, b only in mode and d is new, so a, b and d are
// written while c is not listed. The rename conflict keeps a.txt out of the delete list although
// the new index has no plain a.txt. For submodules the old entry decides: s:1:s yields nothing
// whatever follows it, whereas s:1 turning into s:1:s is written. An expected value of {} means
// three empty lists.
INSTANTIATE_TEST_SUITE_P(ChangedPathsBetweenIndexes, ThreeLists,
    testing::Values(
        ThreeListCase {"NoOldIndexWritesEverythingButOtherConflictSides", std::nullopt, {"a:1", "s:2:s"}, Conflict::renameDelete,
            {{"a", "s"}, {}, {"a.txt", "b.txt"}}},
        ThreeListCase {"UnchangedEntriesAreNotListed", QList<QByteArray> {"a:1", "b:2"}, {"a:1", "b:2"}, Conflict::none, {}},
        ThreeListCase {"ChangedContentModeAndNewPathsAreWritten", QList<QByteArray> {"a:1", "b:2", "c:3"},
            {"a:9", "b:2:x", "c:3", "d:4"}, Conflict::none, {{"a", "b", "d"}, {}, {}}},
        ThreeListCase {"AMovedFileIsWrittenAtItsNewPathAndDeletedAtItsOld", QList<QByteArray> {"old:1"}, {"new:1"}, Conflict::none,
            {{"new"}, {"old"}, {}}},
        ThreeListCase {"APlainConflictIsWrittenEvenWhenItsFileDidNotChange", QList<QByteArray> {"p.txt:1"}, {}, Conflict::plain,
            {{"p.txt"}, {}, {}}},
        ThreeListCase {"OtherConflictSidesLeaveBothLists", QList<QByteArray> {"a.txt:1", "keep:2"}, {"keep:3"}, Conflict::renameDelete,
            {{"keep"}, {}, {"a.txt", "b.txt"}}},
        ThreeListCase {"AConflictWithoutAncestorIsAnOtherConflictWithItsPathTwice", QList<QByteArray> {"n.txt:1"}, {}, Conflict::addAdd,
            {{}, {}, {"n.txt", "n.txt"}}},
        ThreeListCase {"AnOldSubmoduleThatChangedIsLeftAlone", QList<QByteArray> {"s:1:s"}, {"s:2:s"}, Conflict::none, {}},
        ThreeListCase {"AnOldSubmoduleThatVanishedIsLeftAlone", QList<QByteArray> {"s:1:s"}, {}, Conflict::none, {}},
        ThreeListCase {"AnOldSubmoduleThatBecameAFileIsLeftAlone", QList<QByteArray> {"s:1:s"}, {"s:1"}, Conflict::none, {}},
        ThreeListCase {"ANewSubmoduleIsWrittenLikeAnyFile", QList<QByteArray> {"s:1"}, {"s:1:s"}, Conflict::none, {{"s"}, {}, {}}}),
    [](const testing::TestParamInfo<ThreeListCase>& info) { return std::string(info.param.name); });

// Equality of snapshots -------------------------------------------------------------------------------------------

TEST(IndexSnapshotEquality, ComparesEntriesAsSetsAndKeepsInMemoryApart)
{
    IndexShapes shape;
    EXPECT_TRUE(hasSameFiles(shape.repository.createInMemoryIndex(), shape.repository.createInMemoryIndex()));
    EXPECT_TRUE(hasSameConflicts(shape.repository.createInMemoryIndex(), shape.repository.createInMemoryIndex()));
    EXPECT_TRUE(hasSameFiles(shape.index({"a:1", "b:2"}), shape.index({"b:2", "a:1"})));
    EXPECT_FALSE(hasSameFiles(shape.index({"a:1", "b:2"}), shape.index({"a:1", "b:2:x"})));
    EXPECT_FALSE(hasSameFiles(shape.index({"a:1"}), shape.index({"a:1", "b:2"})));

    shape.fixture.commitFiles("Base", {{"a", "1\n"}});
    const GCIndex repositoryIndex = shape.repository.readRepositoryIndex();
    const GCIndex copy = shape.repository.createInMemoryIndex();
    shape.repository.copyFile("a", repositoryIndex, copy);
    // The copied entry is the same, yet an index read from the repository and one in memory count
    // as different. The conflicts differ for that reason too, though neither index has one.
    EXPECT_FALSE(hasSameFiles(repositoryIndex, copy));
    EXPECT_FALSE(hasSameConflicts(repositoryIndex, copy));
    EXPECT_TRUE(hasSameFiles(repositoryIndex, shape.repository.readRepositoryIndex()));
}

TEST(IndexSnapshotEquality, ComparesConflictsAndHonoursTheFilter)
{
    IndexShapes shape;
    const GCIndex plain = shape.plainConflict();
    // The extra file x doesn't matter, since only conflicts are compared here.
    EXPECT_TRUE(hasSameConflicts(shape.index({}, plain), shape.index({"x:1"}, plain)));
    EXPECT_FALSE(hasSameConflicts(shape.index({}, plain), shape.index({}, shape.addAddConflict())));

    QList<std::tuple<QByteArray, bool, bool>> asked;
    // Returning false leaves an entry out of the comparison. The two s entries below differ in
    // SHA-1, so the indexes are equal only because the filter drops them.
    const IndexEntryFilter recordAndSkipSubmodules = [&](const QByteArray& path, bool isConflict, bool isSubmodule) {
        asked.append({path, isConflict, isSubmodule});
        return !isSubmodule;
    };
    EXPECT_TRUE(hasSameFiles(shape.index({"a:1", "s:1:s"}), shape.index({"a:1", "s:2:s"}), recordAndSkipSubmodules));
    EXPECT_TRUE(asked.contains(std::make_tuple(QByteArray("s"), false, true)));
    EXPECT_TRUE(asked.contains(std::make_tuple(QByteArray("a"), false, false)));
    // Without this, entries recorded by the file comparison would still be in the list for the
    // next check.
    asked.clear();
    EXPECT_TRUE(hasSameConflicts(shape.index({}, plain), shape.index({}, plain), recordAndSkipSubmodules));
    EXPECT_TRUE(asked.contains(std::make_tuple(QByteArray("p.txt"), true, false)));
}

TEST(IndexSnapshotValues, DescribeAndHashTheirFields)
{
    const IndexFileInfo file {"dir/a.txt", GCFileMode::executable, fakeSHA1('a')};
    // The text has the quoted path, seven digits of the SHA-1 and the mode's number, 3 for
    // executable.
    EXPECT_EQ(file.description(), QString("\"dir/a.txt\": aaaaaaa(3)"));
    IndexFileInfo same = file;
    EXPECT_EQ(qHash(same), qHash(file));
    same.mode = GCFileMode::blob;
    EXPECT_NE(same, file);

    GCIndexConflict conflict;
    conflict.path = "p";
    conflict.ourPath = "p";
    conflict.ancestorPath = "p";
    // Prints as <4>. Our side follows as bbbbbbb(2), and the unset their side as ø(0).
    conflict.status = GCIndexConflictStatus::deletedByThem;
    conflict.ourBlobSHA1 = fakeSHA1('b');
    conflict.ourFileMode = GCFileMode::blob;
    const IndexConflictChunk chunk(conflict);
    EXPECT_EQ(chunk.description(), QString("\"p\" <4>: bbbbbbb(2)/ø(0)"));
    EXPECT_EQ(qHash(IndexConflictChunk(conflict)), qHash(chunk));
    GCIndexConflict withTheirs = conflict;
    // The path alone, without a blob, is enough to make the chunks unequal.
    withTheirs.theirPath = "p";
    EXPECT_NE(IndexConflictChunk(withTheirs), chunk);
}

TEST(IndexSnapshotValues, DescriptionsPrintPathsHoldingPlaceHoldersUnchanged)
{
    // If the text were built by chained QString::arg calls, a %2 inside the path would be taken
    // for the next argument's place.
    const IndexFileInfo file {"%1/%2%3 %9.txt", GCFileMode::executable, fakeSHA1('a')};
    EXPECT_EQ(file.description(), QString("\"%1/%2%3 %9.txt\": aaaaaaa(3)"));

    GCIndexConflict conflict;
    conflict.path = "%2 %1 %3 %4";
    conflict.status = GCIndexConflictStatus::deletedByThem;
    conflict.ourBlobSHA1 = fakeSHA1('b');
    conflict.ourFileMode = GCFileMode::blob;
    EXPECT_EQ(IndexConflictChunk(conflict).description(), QString("\"%2 %1 %3 %4\" <4>: bbbbbbb(2)/ø(0)"));
}
