/*
 * Tests the pane that shows and edits a commit message together with its author, committer and
 * hash, without the rest of the editor. The fixture puts the pane in an active window below a line
 * edit, and its two callbacks record edited messages and count how often the message is applied.
 * Tests fill the pane with setSubject followed by updateFields, send real key, paste and focus
 * events, and then check the fields, the focus widget and those records. Parameter tables cover
 * the cases for splitting the title, crossing between fields, wording the committer line and
 * sharing the width.
 */
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "editor/EditorMetadataViewController.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Turns the label's rich text back into what a reader sees. A name such as "Bob <Committer>"
// survives this only if the pane escaped it; otherwise the part in angle brackets would be taken
// for a tag and vanish.
QString plainText(const QLabel* label)
{
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
}

// Formats in local time and the default locale, as the pane is expected to, so the tests hold on
// machines with other zones and languages.
QString shortDate(const QDateTime& date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

/// The pane alone in an active window, after a line edit that stands for the rest of the window.
class MetadataPaneTest : public EditorTest {
protected:
    void SetUp() override
    {
        // The identity has to be set before the pane shows the working directory, whose author
        // line is the configured user.
        setGitIdentity();
        model = openModel();
        auto* layout = new QVBoxLayout(&window);
        // Created before the pane, so it comes first in the tab order: Tab leads from it into the
        // pane and Shift+Tab back to it.
        outside = new QLineEdit(&window);
        layout->addWidget(outside);
        pane = new EditorMetadataViewController(&window);
        layout->addWidget(pane);
        pane->setRepository(model);
        pane->onMessageDidChange = [this](const EditorViewCommitMessage& message) { changes.push_back(message); };
        pane->onApplyMessage = [this] { ++applies; };
        window.resize(520, 320);
        window.show();
        window.activateWindow();
        // Keyboard focus goes to widgets of the active window, so without this wait
        // QApplication::focusWidget() would not reflect the focus changes the tests make.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Shows a working directory message with the configured user and no hash. Filling the fields
    // this way must not reach onMessageDidChange, so changes holds what a test typed or pasted.
    void show(const EditorViewCommitMessage& message, bool editable = true,
              const EditorViewCommitMessage& fallback = {"Untitled commit", ""})
    {
        pane->setSubject({EditorSubjectIdentifier::dough(), message, EditorMetadataViewController::CurrentUser(),
                          std::nullopt, editable, fallback});
        pane->updateFields();
    }
    void placeCaret(EditorMetadataViewControllerTextField* field, int position)
    {
        field->setFocus();
        // textCursor() returns a copy, so the new position takes effect only when the cursor is
        // set back on the field.
        QTextCursor caret = field->textCursor();
        caret.setPosition(position);
        field->setTextCursor(caret);
    }
    int caret(EditorMetadataViewControllerTextField* field) const { return field->textCursor().position(); }
    EditorMetadataViewControllerTextField* title() const { return pane->titleField(); }
    EditorMetadataViewControllerTextField* body() const { return pane->bodyField(); }

    // Owns the line edit and the pane as their parent widget, so the raw pointers below are never
    // deleted by the fixture.
    QWidget window;
    QLineEdit* outside = nullptr;
    EditorMetadataViewController* pane = nullptr;
    std::vector<EditorViewCommitMessage> changes;
    int applies = 0;
};

// ---- The title split and the caret ----

struct SplitCase {
    const char* name;
    const char* title;
    const char* body;
    // Position in the title before the key or paste.
    int caret;
    /// Pasted at the caret; none presses Return there.
    const char* pasted;
    const char* expectedTitle;
    const char* expectedBody;
    /// Where the caret ends up; in the body unless noted.
    int expectedCaret;
    bool caretStaysInTitle;
};

class TitleSplitTest : public MetadataPaneTest, public ::testing::WithParamInterface<SplitCase> { };

// Return and a pasted line break have to give the same split: text before the break stays in the
// title, and the rest goes in front of the old body with nothing added between them.
TEST_P(TitleSplitTest, LineBreakInTitleMovesRestToBody)
{
    const SplitCase& test = GetParam();
    show({test.title, test.body});
    placeCaret(title(), test.caret);
    if (test.pasted) {
        QApplication::clipboard()->setText(test.pasted);
        title()->paste();
    } else {
        QTest::keyClick(title(), Qt::Key_Return);
    }
    EXPECT_EQ(title()->text(), test.expectedTitle);
    EXPECT_EQ(body()->text(), test.expectedBody);
    EditorMetadataViewControllerTextField* focused = test.caretStaysInTitle ? title() : body();
    EXPECT_EQ(QApplication::focusWidget(), focused);
    EXPECT_EQ(caret(focused), test.expectedCaret);
    ASSERT_FALSE(changes.empty());
    // One action may report several changes on the way, so only the last is compared; it has to
    // hold both fields in their final state.
    EXPECT_EQ(changes.back(), (EditorViewCommitMessage {test.expectedTitle, test.expectedBody}));
}

// In ReturnInMiddle, caret 5 cuts "Hello world" into "Hello" and " world", and the body becomes "
// worldOld body" with the caret at 0. After a paste the caret stands behind the pasted part:
// "second" ends at 6 in "secondexisting", and "b\nc" ends at 3. The Windows line break counts as
// one break. A paste without a break stays in the title, where "ab" with X at 1 gives "aXb" and
// caret 2.
INSTANTIATE_TEST_SUITE_P(
    , TitleSplitTest,
    ::testing::Values(
        SplitCase {"ReturnInMiddle", "Hello world", "Old body", 5, nullptr, "Hello", " worldOld body", 0, false},
        SplitCase {"ReturnAtEnd", "Title", "Body", 5, nullptr, "Title", "Body", 0, false},
        SplitCase {"ReturnAtStart", "Title", "", 0, nullptr, "", "Title", 0, false},
        SplitCase {"PasteTwoLinesIntoEmptyTitle", "", "existing", 0, "first\nsecond", "first", "secondexisting", 6, false},
        SplitCase {"PasteThreeLines", "", "", 0, "a\nb\nc", "a", "b\nc", 3, false},
        SplitCase {"PasteWindowsLineBreak", "", "", 0, "one\r\ntwo", "one", "two", 3, false},
        SplitCase {"PasteOneLine", "ab", "", 1, "X", "aXb", "", 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// With Ctrl held, Return must neither split the title nor report a change, unlike the plain Return
// tested above.
TEST_F(MetadataPaneTest, CtrlReturnInTitleIsLeftToEditor)
{
    show({"Title", ""});
    placeCaret(title(), 5);
    QTest::keyClick(title(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(title()->text(), "Title");
    EXPECT_TRUE(changes.empty());
}

// ---- Moving between the fields ----

struct MoveCase {
    const char* name;
    bool fromTitle;
    int caret;
    Qt::Key key;
    bool moves;
    // Counted in the field that has the focus afterwards, while caret above counts in the field
    // where the key is pressed.
    int expectedCaret;
};

class FieldMoveTest : public MetadataPaneTest, public ::testing::WithParamInterface<MoveCase> { };

TEST_P(FieldMoveTest, ArrowKeysCrossBetweenTitleAndBody)
{
    const MoveCase& test = GetParam();
    show({"Title", "First line\nSecond line"});
    EditorMetadataViewControllerTextField* from = test.fromTitle ? title() : body();
    EditorMetadataViewControllerTextField* to = test.fromTitle ? body() : title();
    placeCaret(from, test.caret);
    QTest::keyClick(from, test.key);
    EditorMetadataViewControllerTextField* focused = test.moves ? to : from;
    EXPECT_EQ(QApplication::focusWidget(), focused);
    EXPECT_EQ(caret(focused), test.expectedCaret);
    // Crossing to the other field takes the focus from the first one, but that is not leaving the
    // message, so nothing is applied.
    EXPECT_EQ(applies, 0);
}

// The title "Title" has five characters, so 5 is its end, and Left at the start of the body lands
// there. "First line" has ten and the line break one, so 11 is the start of the second line; Up
// from there stays in the body and goes to 0, while Up from the first line crosses to the title.
INSTANTIATE_TEST_SUITE_P(
    , FieldMoveTest,
    ::testing::Values(MoveCase {"RightAtEndOfTitle", true, 5, Qt::Key_Right, true, 0},
                      MoveCase {"RightInsideTitle", true, 2, Qt::Key_Right, false, 3},
                      MoveCase {"DownFromTitle", true, 0, Qt::Key_Down, true, 0},
                      MoveCase {"LeftAtStartOfBody", false, 0, Qt::Key_Left, true, 5},
                      MoveCase {"LeftInsideBody", false, 3, Qt::Key_Left, false, 2},
                      MoveCase {"UpFromFirstLineOfBody", false, 0, Qt::Key_Up, true, 0},
                      MoveCase {"UpFromSecondLineOfBody", false, 11, Qt::Key_Up, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Placeholders ----

TEST_F(MetadataPaneTest, EmptyEditableMessageShowsFallbackAsPlaceholder)
{
    show({}, true, {"Tip title", "Tip body"});
    EXPECT_EQ(title()->placeholderText(), "Tip title");
    EXPECT_EQ(body()->placeholderText(), "Tip body");
    placeCaret(title(), 0);
    QTest::keyClicks(title(), "New");
    // Typing in the title alone also clears the body's placeholder, so a fallback body is not
    // shown as if it belonged to the typed title.
    EXPECT_EQ(body()->placeholderText(), "");
    EXPECT_EQ(changes.back(), (EditorViewCommitMessage {"New", ""}));
    EXPECT_EQ(pane->message(), (EditorViewCommitMessage {"New", ""}));

    show({}, false, {"Tip title", "Tip body"});
    EXPECT_EQ(title()->placeholderText(), "");
    EXPECT_TRUE(title()->isReadOnly());
}

// Filling the fields is not an edit, and a field that already shows its text keeps the caret.
TEST_F(MetadataPaneTest, UpdatingFieldsReportsNothingAndKeepsCaret)
{
    show({"Title", "Body"});
    placeCaret(title(), 2);
    // The same text is set again. Replacing the field's contents regardless would send the caret
    // from 2 back to 0.
    show({"Title", "Body"});
    EXPECT_EQ(caret(title()), 2);
    show({"Other", "Body"});
    EXPECT_TRUE(changes.empty());
}

// ---- When the message takes effect ----

TEST_F(MetadataPaneTest, LeavingMessageAppliesItMovingBetweenFieldsDoesNot)
{
    show({"Title", "Body"});
    placeCaret(title(), 5);
    QTest::keyClick(title(), Qt::Key_Right);
    ASSERT_EQ(QApplication::focusWidget(), body());
    EXPECT_EQ(applies, 0);
    // The focus now goes to a widget outside the pane, which applies the message once, although it
    // was not edited.
    outside->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(applies, 1);
}

TEST_F(MetadataPaneTest, WindowLosingActivationAppliesMessage)
{
    show({"Title", "Body"});
    placeCaret(title(), 1);
    // A second top-level window takes the activation. The title loses the focus without another
    // widget of its own window getting it, and that has to count as leaving the message.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(applies, 1);
}

// ---- Tab and the trap ----

TEST_F(MetadataPaneTest, TabEntersAtTitleAndShiftTabSkipsTrap)
{
    show({"Title", "Body"});
    outside->setFocus();
    QTest::keyClick(outside, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), title());
    QTest::keyClick(title(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), body());
    placeCaret(title(), 0);
    // Qt delivers Shift+Tab as the Backtab key with the Shift modifier. From the title it has to
    // reach the line edit in one step.
    QTest::keyClick(title(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), outside);
}

// ---- Signatures and hash ----

struct SignatureCase {
    const char* name;
    const char* committerName;
    const char* committerEmail;
    // Added to the author's date to get the committer's; 0 makes the two dates equal.
    qint64 committerDelaySeconds;
    /// The committer line as shown; empty when it is hidden.
    const char* expectedCommitter;
};

class SignatureTextTest : public MetadataPaneTest, public ::testing::WithParamInterface<SignatureCase> { };

TEST_P(SignatureTextTest, CommitterLineSaysHowCommitterDiffers)
{
    const SignatureCase& test = GetParam();
    const QDateTime authored = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const CommitSignature author {"Ada Author", "ada@example.com", authored};
    const CommitSignature committer {test.committerName, test.committerEmail, authored.addSecs(test.committerDelaySeconds)};
    pane->setSubject({std::nullopt, {"Title", ""}, EditorMetadataViewController::SpecificSignatures {author, committer},
                      QString(40, 'a'), true, {}});
    pane->updateFields();

    EXPECT_EQ(pane->authorField()->text(), "Ada Author, " + shortDate(authored));
    EXPECT_EQ(pane->authorField()->toolTip(), "Author:\nAda Author\n<ada@example.com>\n" + shortDate(authored));
    // The table cannot hold the date, whose form depends on locale and time zone, so %date is
    // filled in here.
    QString expected = test.expectedCommitter;
    expected.replace("%date", shortDate(committer.date));
    EXPECT_EQ(pane->committerField()->isHidden(), expected.isEmpty());
    if (!expected.isEmpty()) {
        EXPECT_EQ(plainText(pane->committerField()), expected);
        EXPECT_EQ(pane->committerField()->toolTip(), "Committer:\n" + committer.name + "\n<" + committer.email + ">\n"
                                                         + shortDate(committer.date));
    }
}

// The date decides the wording: at the same date another name or email gives "Via:" and no date,
// while a later date gives "Rewritten:" with it, even if the name differs too, as in
// OtherEverything with 60 seconds. A differing email shows only as the name, and identical
// signatures hide the line.
INSTANTIATE_TEST_SUITE_P(
    , SignatureTextTest,
    ::testing::Values(SignatureCase {"Identical", "Ada Author", "ada@example.com", 0, ""},
                      SignatureCase {"OtherName", "Bob <Committer>", "ada@example.com", 0, "Via: Bob <Committer>"},
                      SignatureCase {"OtherEmail", "Ada Author", "ada@elsewhere.org", 0, "Via: Ada Author"},
                      SignatureCase {"OtherDate", "Ada Author", "ada@example.com", 3600, "Rewritten: Ada Author, %date"},
                      SignatureCase {"OtherEverything", "Bob", "bob@example.com", 60, "Rewritten: Bob, %date"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MetadataPaneTest, WorkingDirectoryShowsConfiguredUserWithoutCommitterOrHash)
{
    show({});
    EXPECT_EQ(pane->authorField()->text(), "Ada Tester");
    EXPECT_EQ(pane->authorField()->toolTip(), "Ada Tester <ada@example.com>");
    EXPECT_TRUE(pane->committerField()->isHidden());
    EXPECT_TRUE(pane->hashField()->isHidden());
    // The hidden field holds 40 bullets, as many characters as a full SHA-1 hash has hex digits.
    EXPECT_EQ(pane->hashField()->text(), QString(40, QChar(0x2022)));
}

TEST_F(MetadataPaneTest, HashShowsWhenSubjectHasOne)
{
    const CommitSignature signature {"Ada", "ada@example.com", QDateTime::fromSecsSinceEpoch(1'700'000'000)};
    const QString hash = "0123456789abcdef0123456789abcdef01234567";
    pane->setSubject({std::nullopt, {"Title", ""}, EditorMetadataViewController::SpecificSignatures {signature, signature},
                      hash, false, {}});
    pane->updateFields();
    EXPECT_FALSE(pane->hashField()->isHidden());
    EXPECT_EQ(pane->hashField()->text(), hash);
}

// However narrow the pane, Git's seven-character short hash stays whole beside the signatures, which give way first;
// given the room, the signatures show whole and the hash takes what is left, up to all of it. 282 pixels is the
// message pane of a window at its first size.
class HashWidthTest : public MetadataPaneTest, public ::testing::WithParamInterface<int> { };

TEST_P(HashWidthTest, TheShortHashStaysVisibleAndTheSignaturesGiveWayFirst)
{
    // The two signatures differ in name and date, so both the author and the committer line are
    // shown and compete with the hash for width.
    const CommitSignature author {"Ada Tester", "ada@example.com", QDateTime::fromSecsSinceEpoch(1'700'000'000)};
    const CommitSignature committer {"Grace Committer", "grace@example.com", QDateTime::fromSecsSinceEpoch(1'700'100'000)};
    const QString hash = "50d429c3e6b1f0a2d4c6e8f0a1b3c5d7e9f1a3b5";
    pane->setSubject({std::nullopt, {"Title", ""}, EditorMetadataViewController::SpecificSignatures {author, committer},
                      hash, false, {}});
    pane->updateFields();
    pane->setFixedWidth(GetParam());
    window.resize(GetParam() + 40, 320);
    // The layout has to take up the new width before any geometry is read.
    QApplication::processEvents();
    QTest::qWait(20);

    const QLabel* hashField = pane->hashField();
    const QFontMetrics metrics = hashField->fontMetrics();
    // What the field shows where the whole hash does not fit.
    const QString shown = metrics.elidedText(hash, Qt::ElideRight, hashField->contentsRect().width());
    EXPECT_TRUE(shown.startsWith(hash.left(7))) << qPrintable(shown);
    EXPECT_LE(hashField->geometry().right(), pane->contentsRect().right());
    for (const QLabel* signature : {pane->authorField(), pane->committerField()}) {
        EXPECT_LE(signature->geometry().right(), hashField->geometry().left()) << qPrintable(signature->objectName());
        const bool signatureWhole = signature->width() >= signature->sizeHint().width();
        // The hash grows past its short form only once the signatures show whole.
        if (!signatureWhole) {
            EXPECT_EQ(hashField->width(), hashField->minimumWidth()) << qPrintable(signature->objectName());
        }
    }
    // At 900 pixels there is room for the full 40 characters and for the whole author line, so
    // neither may be cut.
    if (GetParam() >= 900) {
        EXPECT_GE(hashField->contentsRect().width(), metrics.horizontalAdvance(hash));
        EXPECT_GE(pane->authorField()->width(), pane->authorField()->sizeHint().width());
    }
}

// The width serves as the test's name, so a failure at 282 pixels is reported under /282.
INSTANTIATE_TEST_SUITE_P(PaneWidths, HashWidthTest, ::testing::Values(240, 282, 360, 900),
                         [](const auto& info) { return std::to_string(info.param); });

} // namespace
