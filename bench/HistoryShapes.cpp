/*
 * Builds whole Git histories as fast-import text in memory and hands each to one git process, so
 * tens of thousands of commits need no process of their own. A generator picks paths, contents and
 * branch lengths and calls the writer, which appends each commit and answers its mark; later
 * commits name their parents by those marks. Fixed times and a fixed seed make the same arguments
 * give the same stream. The finished stream goes to an empty repository, which is then checked out
 * and kept per shape.
 */
#include "bench/HistoryShapes.h"

#include "bench/BenchGit.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace bench {

namespace {

// Writes commits one after another with increasing times; marks are numbered in order of writing.
class StreamWriter {
public:
    struct Change {
        QByteArray path;
        QByteArray content;
    };

    /// Writes a commit on `ref` after `from` (0: none), merging `merged` (0: none); returns its mark.
    int commit(const QByteArray& ref, int from, int merged, const QByteArray& message, const std::vector<Change>& changes)
    {
        const int mark = ++m_lastMark;
        // The time follows the mark, 60 seconds apiece: mark 1 gets 1600000060 and mark 2 gets
        // 1600000120, so a child is always newer than its parents.
        const QByteArray time = QByteArray::number(1600000000 + 60 * qint64(mark));
        m_stream += "commit " + ref + "\nmark :" + QByteArray::number(mark) + "\n";
        m_stream += "author Ada Tester <ada@example.com> " + time + " +0000\n";
        m_stream += "committer Ada Tester <ada@example.com> " + time + " +0000\n";
        // The count covers the message alone; the newline after it is the optional one that
        // fast-import skips. A wrong count would make git read commands as text or text as
        // commands.
        m_stream += "data " + QByteArray::number(message.size()) + "\n" + message + "\n";
        // Fast-import wants the parents before the file changes, and "from" before "merge".
        if (from != 0)
            m_stream += "from :" + QByteArray::number(from) + "\n";
        if (merged != 0)
            m_stream += "merge :" + QByteArray::number(merged) + "\n";
        for (const Change& change : changes)
            m_stream += "M 644 inline " + change.path + "\ndata " + QByteArray::number(change.content.size()) + "\n" + change.content + "\n";
        m_stream += "\n";
        return mark;
    }

    void tag(const QByteArray& name, int mark)
    {
        // Half a step after the tagged commit, so the tag falls between it and the next mark.
        const QByteArray time = QByteArray::number(1600000000 + 60 * qint64(mark) + 30);
        const QByteArray message = "Release " + name + "\n";
        m_stream += "tag " + name + "\nfrom :" + QByteArray::number(mark) + "\ntagger Ada Tester <ada@example.com> " + time
            + " +0000\ndata " + QByteArray::number(message.size()) + "\n" + message + "\n";
    }

    QByteArray take() { return std::move(m_stream); }

private:
    QByteArray m_stream;
    // The first mark is 1, which leaves 0 free to mean "no parent".
    int m_lastMark = 0;
};

QByteArray contentFor(int number)
{
    return "line written by change " + QByteArray::number(number) + "\n";
}

}

QByteArray mergeHeavyHistoryStream(int mergeCount)
{
    StreamWriter writer;
    // Each draw depends on those before it, so adding, dropping or reordering calls to `next`
    // changes the rest of the history.
    Sequence sequence(42);
    int change = 0;
    const auto changeOf = [&](const QByteArray& folder) {
        ++change;
        return StreamWriter::Change{"src/" + folder + "/file" + QByteArray::number(change % 50) + ".txt", contentFor(change)};
    };
    const int root = writer.commit("refs/heads/main", 0, 0, "Initial commit", {changeOf("main")});
    int mainTip = root;
    int upstreamTip = root;
    for (int round = 1; round <= mergeCount; ++round) {
        // Fast-import starts a merge commit from its first parent's tree and takes no files from
        // the merged side, so the round's upstream changes are collected here and written again in
        // the merge.
        std::vector<StreamWriter::Change> brought;
        const int upstreamCount = 1 + int(sequence.next(3));
        for (int step = 0; step < upstreamCount; ++step) {
            brought.push_back(changeOf("upstream"));
            upstreamTip = writer.commit("refs/heads/upstream", upstreamTip, 0,
                "Upstream change " + QByteArray::number(change), {brought.back()});
        }
        const int mainCount = 1 + int(sequence.next(2));
        for (int step = 0; step < mainCount; ++step)
            mainTip = writer.commit("refs/heads/main", mainTip, 0, "Fork change " + QByteArray::number(change + 1), {changeOf("main")});
        mainTip = writer.commit("refs/heads/main", mainTip, upstreamTip,
            "Merge branch 'upstream' (" + QByteArray::number(round) + ")", brought);
    }
    return writer.take();
}

QByteArray gitShapedHistoryStream(int firstParentCount, int mergeCount, int tagCount)
{
    StreamWriter writer;
    Sequence sequence(42);
    int change = 0;
    const auto changeOf = [&](const QByteArray& folder, int spread) {
        ++change;
        return StreamWriter::Change{"src/" + folder + "/file" + QByteArray::number(change % spread) + ".c", contentFor(change)};
    };
    // Marks of the first-parent line, oldest first, from which topics pick their fork points.
    std::vector<int> line;
    line.reserve(std::size_t(firstParentCount));
    line.push_back(writer.commit("refs/heads/main", 0, 0, "Initial revision", {changeOf("core", 200)}));
    // At least 1 when tags are wanted, so that more tags than commits cannot make the later
    // remainder divide by zero; 0 means no tags.
    const int tagEvery = tagCount > 0 ? std::max(1, firstParentCount / tagCount) : 0;
    int tagsWritten = 0;
    int mergesWritten = 0;
    for (int position = 1; position < firstParentCount; ++position) {
        // Spread the merges evenly over the line.
        const bool isMerge = qint64(position) * mergeCount / firstParentCount > mergesWritten;
        if (isMerge) {
            ++mergesWritten;
            const int forkDepth = int(sequence.next(20));
            // Up to 19 commits below the tip, stopping at the root: with 5 marks and a depth of
            // 12, index -8 becomes 0.
            const int forkPoint = line[std::size_t(std::max(0, int(line.size()) - 1 - forkDepth))];
            // The draw gives 1 to 6, 3.5 on average; one more on every sixth merge lifts that to
            // about 3.7 and the longest to 7.
            const int topicLength = 1 + int(sequence.next(6)) + (mergesWritten % 6 == 0 ? 1 : 0);
            const QByteArray topic = "topic" + QByteArray::number(mergesWritten);
            std::vector<StreamWriter::Change> brought;
            int topicTip = forkPoint;
            for (int step = 0; step < topicLength; ++step) {
                // The first digit of the merge number, then its last two: merge 1234 writes to
                // "topic134". This bounds the tree to 900 topic folders of 20 files.
                brought.push_back(changeOf(topic.left(6) + QByteArray::number(mergesWritten % 100), 20));
                topicTip = writer.commit("refs/heads/topic", topicTip, 0,
                    topic + ": change " + QByteArray::number(step + 1), {brought.back()});
            }
            line.push_back(writer.commit("refs/heads/main", line.back(), topicTip,
                "Merge branch '" + topic + "'", brought));
        } else {
            line.push_back(writer.commit("refs/heads/main", line.back(), 0,
                "Core change " + QByteArray::number(change + 1), {changeOf("core", 200)}));
        }
        // The cap matters when the division rounds down: 11 commits and 4 tags give a step of 2,
        // and position 10 would otherwise add a fifth tag.
        if (tagEvery != 0 && position % tagEvery == 0 && tagsWritten < tagCount)
            writer.tag("v" + QByteArray::number(++tagsWritten), line.back());
    }
    QByteArray stream = writer.take();
    // Deletes the branch that all topics shared; their commits stay reachable through the merges.
    stream += "reset refs/heads/topic\nfrom 0000000000000000000000000000000000000000\n\n";
    return stream;
}

void writeRepository(const QString& folder, const QByteArray& stream)
{
    QDir().mkpath(folder);
    QProcessEnvironment environment = isolatedGitEnvironment();
    // git grows its heap in small steps by default; where each step is slow, a long stream takes minutes.
    environment.insert(QStringLiteral("MALLOC_TOP_PAD_"), QStringLiteral("268435456"));
    runGitIn(folder, {"init", "-q", "-b", "main"}, {}, environment);
    runGitIn(folder, {"fast-import", "--quiet"}, stream, environment);
    // Fast-import writes objects and references only, so the index and the files have to be filled
    // from "main" afterwards.
    runGitIn(folder, {"checkout", "-q", "-f", "main"}, {}, environment);
}

QString generatedHistoryPath(HistoryShape shape)
{
    // Owns the folders until the process ends, when their destructors remove them from disk.
    static std::map<HistoryShape, std::unique_ptr<QTemporaryDir>> folders;
    auto& folder = folders[shape];
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
        writeRepository(folder->path(), shape == HistoryShape::mergeHeavy ? mergeHeavyHistoryStream(2000)
                                                                          : gitShapedHistoryStream(25'000, 15'000, 1'000));
    }
    return folder->path();
}

} // namespace bench
