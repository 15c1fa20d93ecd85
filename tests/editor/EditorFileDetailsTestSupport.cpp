/*
 * Puts a subject on screen in the editor and turns what comes out into plain values that tests can
 * compare. The show functions open the editor if needed, wait for its window to be exposed, set
 * the subject and then run the event loop, either through settle() or for a single turn. Child
 * controllers are looked up by path afterwards, and their content is reduced to a word. The free
 * functions build numbered texts whose versions differ at known lines.
 */
#include "tests/editor/EditorFileDetailsTestSupport.h"

#include <QApplication>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Inherits the call operator of each lambda, so that std::visit picks the one matching the held
// alternative. With no deduction guide, it relies on C++20 deduction for aggregates.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};

} // namespace

void EditorFileDetailsTest::show(const EditorSubjectIdentifier& subject, QSize size)
{
    // An editor already open is kept, so a test can show several subjects in turn.
    if (!editor)
        openEditor();
    editor->resize(size);
    editor->show();
    editor->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    editor->setSubjectIdentifier(subject);
    settle();
}

void EditorFileDetailsTest::showDoughForOneTurn()
{
    openEditor();
    editor->resize(900, 600);
    editor->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    // One turn instead of settle(), which would wait for the very decisions the caller wants to
    // find pending.
    QApplication::processEvents();
}

void EditorFileDetailsTest::showCommit(const QString& sha1, QSize size)
{
    // The commit's lineage comes from the model, which opening makes.
    openEditor();
    show(commitIdentifier(sha1), size);
}

EditorSingleFileDetailsViewController& EditorFileDetailsTest::child(const QByteArray& path) const
{
    EditorSingleFileDetailsViewController* found = details().childForFile(url(path));
    Q_ASSERT(found);
    return *found;
}

QString EditorFileDetailsTest::describe(const EditorSingleFileDetailsViewController::ViewContent& content)
{
    using ViewContent = EditorSingleFileDetailsViewController::ViewContent;
    // Hunks are tried first because fallback() is dereferenced below without a check.
    if (const auto* hunks = content.hunks())
        return QStringLiteral("hunks %1").arg(hunks->size());
    // There is no catch-all lambda, so a new alternative does not compile until it has a word
    // here.
    return std::visit(overloaded {
                          [](const ViewContent::TooLarge& tooLarge) {
                              if (tooLarge.building)
                                  return QStringLiteral("tooLarge building");
                              return tooLarge.lineCount ? QStringLiteral("tooLarge %1").arg(*tooLarge.lineCount) : QStringLiteral("tooLarge");
                          },
                          [](const ViewContent::Error&) { return QStringLiteral("error"); },
                          [](const ViewContent::Empty&) { return QStringLiteral("empty"); },
                          [](const ViewContent::Noise&) { return QStringLiteral("noise"); },
                          [](const ViewContent::Binary&) { return QStringLiteral("binary"); },
                          [](const ViewContent::Deleted&) { return QStringLiteral("deleted"); },
                      },
                      *content.fallback());
}

void EditorFileDetailsTest::settle()
{
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    // The idle pass decides files in slices of wall-clock time, so on a busy machine three turns may leave some
    // undecided and their rows' heights still to come.
    if (editor && editor->fileDetailsViewController()) {
        EditorFileDetailsViewController& details = *editor->fileDetailsViewController();
        // Gives up after 10,000 waits of 1 ms, at least ten seconds, without failing the test
        // itself.
        for (int turn = 0; turn < 10'000 && !details.filesNearTheShownOneAreDecided(); ++turn)
            QTest::qWait(1);
        QApplication::processEvents();
    }
}

QByteArray numberedLines(int count, const QByteArray& prefix)
{
    QByteArray text;
    for (int line = 1; line <= count; ++line)
        text += prefix + QByteArray::number(line) + "\n";
    return text;
}

QByteArray numberedLinesWithEverySeventhChanged(int count)
{
    QByteArray text;
    for (int line = 1; line <= count; ++line)
        text += "line " + QByteArray::number(line) + (line % 7 == 0 ? " changed\n" : "\n");
    return text;
}

QByteArray fortyLinesChangedAt(std::initializer_list<int> changedLines)
{
    QByteArray text;
    for (int line = 1; line <= 40; ++line) {
        const bool changed = std::find(changedLines.begin(), changedLines.end(), line) != changedLines.end();
        text += (changed ? "changed " : "line ") + QByteArray::number(line) + "\n";
    }
    return text;
}

std::vector<EditorFileDetailsViewController::RowID::Kind> kinds(const std::vector<EditorFileDetailsViewController::RowID>& rows)
{
    std::vector<EditorFileDetailsViewController::RowID::Kind> result;
    for (const EditorFileDetailsViewController::RowID& row : rows)
        result.push_back(row.kind);
    return result;
}
