/*
 * Checks the branch list behind a ref combo box, first by asking the source directly for items,
 * positions and completions, then by typing into a real box attached to it. A test usually creates
 * its branches with git, opens the model, points the source at it and compares the answers. The
 * source neither keeps the model alive nor holds on to an earlier branch list, so dropping the
 * model or adding a branch shows in the next answer.
 */
#include "tests/repository/RepositoryTestSupport.h"

#include "runtime/PlatformNotifications.h"
#include "toolkit/NicerComboBox.h"
#include "window/RefComboBoxDataSource.h"

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

namespace {

class RefComboBoxDataSourceTest : public RepositoryModelTest {
protected:
    RefComboBoxDataSourceTest()
    {
        // Git needs a commit before it can create branches from HEAD, so this comes before any
        // call to `branches`.
        repository.commitAll("A");
        tipSHA1 = repository.revParse("HEAD");
    }

    // The branches start at the current HEAD, so they differ in name alone. Tests pass the names
    // out of order to show that the source does the sorting.
    void branches(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            repository.git({"branch", name});
    }

    /// Opens the model and points a new list at it.
    void openList()
    {
        model = openModel();
        source.setRepository(model);
    }

    // An index below the count that yields no value appears as "(none)" and so fails the
    // comparison instead of going unnoticed.
    QStringList listed() const
    {
        QStringList names;
        for (int index = 0; index < source.numberOfItems(); ++index)
            names.append(source.objectValueForItemAtIndex(index).value_or(QStringLiteral("(none)")));
        return names;
    }

    QString tipSHA1;
    std::shared_ptr<VirtualizedRepository> model;
    RefComboBoxDataSource source;
};

} // namespace

TEST_F(RefComboBoxDataSourceTest, ListsBranchesWithDigitRunsComparedAsNumbers)
{
    branches({"a10", "a9", "b", "a"});
    repository.git({"branch", "-m", "main", "feature-10"});
    repository.git({"branch", "feature-2"});
    openList();
    // Digit runs compare by value: 9 is less than 10, so "a9" precedes "a10". Comparing character
    // by character would put "a10" and "feature-10" first.
    EXPECT_EQ(listed(), (QStringList{"a", "a9", "a10", "b", "feature-2", "feature-10"}));
    EXPECT_EQ(source.rowCount(), 6);
    EXPECT_EQ(source.data(source.index(2)).toString(), "a10");
    EXPECT_FALSE(source.objectValueForItemAtIndex(-1));
    EXPECT_FALSE(source.objectValueForItemAtIndex(6));
    EXPECT_EQ(source.indexOfItemWithStringValue("a10"), 2);
    // Looking up a position respects case, unlike completion.
    EXPECT_FALSE(source.indexOfItemWithStringValue("A10"));
}

TEST_F(RefComboBoxDataSourceTest, AsksTheRepositoryAgainForEveryAnswer)
{
    openList();
    EXPECT_EQ(listed(), (QStringList{"main"}));
    // Made by git directly with no change delivered to the model, so a list remembered from the
    // previous call would lack it.
    repository.git({"branch", "later"});
    EXPECT_EQ(listed(), (QStringList{"later", "main"}));
    EXPECT_EQ(source.completedString("LA"), "later");
}

TEST_F(RefComboBoxDataSourceTest, WithoutRepositoryNothingIsOfferedOrCompleted)
{
    openList();
    model.reset();
    EXPECT_EQ(source.numberOfItems(), 0);
    EXPECT_EQ(source.rowCount(), 0);
    EXPECT_FALSE(source.objectValueForItemAtIndex(0));
    EXPECT_FALSE(source.indexOfItemWithStringValue("main"));
    EXPECT_FALSE(source.completedString("ma"));
    // Eight characters are enough for a SHA-1 completion, so only the absent repository explains
    // the empty answer.
    EXPECT_FALSE(source.completedString(tipSHA1.left(8)));
}

TEST_F(RefComboBoxDataSourceTest, CompletesTheFirstBranchInOrderIgnoringCaseInTheBranchsOwnCase)
{
    branches({"feature/signup", "feature/login", "Feature/zz"});
    openList();
    // Ordering ignores case too: comparing character codes would put "Feature/zz" at the top.
    EXPECT_EQ(listed(), (QStringList{"feature/login", "feature/signup", "Feature/zz", "main"}));
    // Three branches begin this way and the first in list order wins, spelled as the branch is and
    // not as typed.
    EXPECT_EQ(source.completedString("FEAT"), "feature/login");
    EXPECT_EQ(source.completedString("feature/s"), "feature/signup");
    EXPECT_EQ(source.completedString("feature/z"), "Feature/zz");
    EXPECT_FALSE(source.completedString("zzz"));
}

TEST_F(RefComboBoxDataSourceTest, CompletesASHA1PrefixOfFourOrMoreCharactersOnly)
{
    openList();
    EXPECT_FALSE(source.completedString(tipSHA1.left(3)));
    EXPECT_EQ(source.completedString(tipSHA1.left(4)), tipSHA1);
    EXPECT_EQ(source.completedString(tipSHA1.left(10)), tipSHA1);
    // A branch name that begins the same way wins over the commit.
    repository.git({"branch", tipSHA1.left(6) + "-topic"});
    EXPECT_EQ(source.completedString(tipSHA1.left(5)), tipSHA1.left(6) + "-topic");
    // Three characters that are more than three code units are still three characters.
    EXPECT_FALSE(source.completedString(QStringLiteral("e\u0301ab")));
}

TEST_F(RefComboBoxDataSourceTest, AnAmbiguousSHA1PrefixCompletesToNothing)
{
    openList();
    // Commits written until two share their first four hexadecimal digits.
    const GCLiveRepository& live = model->liveRepository();
    const GCCommit base = live.findCommitWithSHA1(tipSHA1);
    const GCSignature signature{"Ada", "ada@example.com", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
    std::map<QString, QString> byPrefix;
    QString ambiguous;
    // Four hexadecimal digits allow 65,536 prefixes, so a repeat must come; on average it takes
    // only a few hundred commits.
    for (int number = 0; ambiguous.isEmpty(); ++number) {
        // Tree, parent and signatures stay the same, so the number in the message is what gives
        // each commit its own SHA-1.
        const QString sha1 = live.createCommitFromTree(base.treeSHA1(), {base}, signature, signature,
                                                       QStringLiteral("Commit %1\n").arg(number)).SHA1();
        // `emplace` leaves the existing entry in place, so the map still holds the earlier of the
        // two commits, which the last check completes from twelve digits.
        if (!byPrefix.emplace(sha1.left(4), sha1).second)
            ambiguous = sha1.left(4);
    }
    EXPECT_FALSE(source.completedString(ambiguous));
    EXPECT_EQ(source.completedString(byPrefix[ambiguous].left(12)), byPrefix[ambiguous]);
}

TEST_F(RefComboBoxDataSourceTest, ABranchLeftOutByTheFilterIsNeitherCountedListedFoundNorCompleted)
{
    branches({"feature", "fix"});
    openList();
    // Returning true keeps a branch. The filter is set after the repository and still applies to
    // the next answer.
    source.branchFilter = [](const GCLocalBranch& branch) { return branch.name() != QLatin1String("feature"); };
    EXPECT_EQ(listed(), (QStringList{"fix", "main"}));
    EXPECT_FALSE(source.indexOfItemWithStringValue("feature"));
    // Positions count only the branches kept: with "feature" listed, "main" would be at 2.
    EXPECT_EQ(source.indexOfItemWithStringValue("main"), 1);
    EXPECT_EQ(source.completedString("f"), "fix");
    EXPECT_FALSE(source.completedString("fea"));
}

TEST_F(RefComboBoxDataSourceTest, TypingIntoTheBoxCompletesAndReportsTheCompletedText)
{
    branches({"feature/login"});
    openList();
    QDialog dialog;
    auto* box = new NicerComboBox(notificationCenter, &dialog);
    (new QVBoxLayout(&dialog))->addWidget(box);
    source.attach(box);
    box->lineEdit()->clear();
    dialog.show();
    QStringList reported;
    // Registered after the box is cleared, so only later changes are recorded. The callback refers
    // to locals of this test, hence its removal at the end.
    const auto token = notificationCenter->addObserver(NSControlTextDidChangeNotification, box,
                                                      [&](const Notification&) { reported.append(box->currentText()); });

    QTest::keyClicks(box->lineEdit(), "FEAT");
    EXPECT_EQ(box->currentText(), "feature/login");
    // The completed remainder is selected, so the next key replaces it and typing can go on as if
    // it were not there.
    EXPECT_EQ(box->lineEdit()->selectedText(), "ure/login");
    EXPECT_EQ(reported.last(), "feature/login");

    // Deleting the completed part does not bring it back.
    QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(box->currentText(), "feat");
    QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(box->currentText(), "fea");
    QTest::keyClicks(box->lineEdit(), "t");
    EXPECT_EQ(box->currentText(), "feature/login");

    // Nor does deleting from a text the program set.
    box->setEditText("main");
    // Puts the cursor behind the last character, so that Backspace deletes just the "n".
    QTest::keyClick(box->lineEdit(), Qt::Key_End);
    QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(box->currentText(), "mai");
    QTest::keyClicks(box->lineEdit(), "n");
    EXPECT_EQ(box->currentText(), "main");

    // A change of the repository's branches keeps the text being edited.
    repository.git({"branch", "other"});
    deliverChange(*model);
    EXPECT_EQ(box->currentText(), "main");
    // The list has grown to "feature/login", "main" and "other", although the edited text stayed.
    EXPECT_EQ(box->count(), 3);
    notificationCenter->removeObserver(token);
}
