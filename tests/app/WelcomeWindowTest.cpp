/*
 * Drives the welcome window through its widgets and checks what it shows and which URLs it asks to
 * open. The fixture feeds the controller from the recents list and collects the URLs from both
 * open callbacks in one list, so a test changes recents, acts with keys, mouse or drag events and
 * then looks at opened. Changing recents has no effect on the rows until they are reloaded.
 */
#include "app/WelcomeWindowController.h"

#include "app/ClosableKeyAbleWindow.h"
#include "runtime/NotificationCenter.h"
#include "tests/support/QtPrinters.h"
#include "toolkit/FlatButton.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class WelcomeWindowTest : public testing::Test {
protected:
    WelcomeWindowTest()
    {
        // The list is read when the controller asks, not copied at setup, so a test can change
        // recents behind the rows already shown.
        welcome.recentDocumentURLs = [this] { return recents; };
        welcome.onOpenRecentRepository = [this](const QUrl& url) { opened.append(url); };
        welcome.onOpenURLs = [this](const QList<QUrl>& urls) { opened.append(urls); };
    }

    void useThreeRecents()
    {
        // Two folders lie under the home folder and one outside it, which covers both the
        // shortened and the full form of the path.
        recents = {QUrl::fromLocalFile(QDir::home().filePath("Code/alpha")),
                   QUrl::fromLocalFile(QStringLiteral("/srv/git/beta")),
                   QUrl::fromLocalFile(QDir::home().filePath("gamma"))};
        welcome.reloadRecentRepositories();
    }

    QListWidget& list() { return *welcome.recentRepositoriesTableView(); }
    // The labels are found by object name inside the row's widget. Row and label must exist, so
    // check the count first.
    QString cellText(int row, const char* label)
    {
        return list().itemWidget(list().item(row))->findChild<QLabel*>(label)->text();
    }

    QList<QUrl> recents;
    QList<QUrl> opened;
    // Declared after the two lists its callbacks use, so it is destroyed before them.
    WelcomeWindowController welcome{std::make_shared<NotificationCenter>(), QStringLiteral("1.2")};
};

TEST_F(WelcomeWindowTest, NoRecentsShowTheLabelAndEmphasiseTheExample)
{
    EXPECT_EQ(list().count(), 0);
    // isHidden looks at the label's own state; isVisible would be false for any child of a window
    // not yet shown.
    EXPECT_FALSE(welcome.noRecentsLabel()->isHidden());
    EXPECT_TRUE(welcome.openSandboxRepositoryButton()->isEmphasized());
    EXPECT_EQ(welcome.versionLabel()->text(), "Version 1.2");
}

TEST_F(WelcomeWindowTest, ThreeRecentsShowNameAndAbbreviatedFolder)
{
    useThreeRecents();
    ASSERT_EQ(list().count(), 3);
    EXPECT_TRUE(welcome.noRecentsLabel()->isHidden());
    EXPECT_FALSE(welcome.openSandboxRepositoryButton()->isEmphasized());
    EXPECT_EQ(cellText(0, "nameLabel"), "alpha");
    EXPECT_EQ(cellText(0, "pathLabel"), "~/Code");
    EXPECT_EQ(cellText(1, "pathLabel"), "/srv/git");
    // The path label shows the parent folder, so a repository directly in the home folder leaves
    // just "~".
    EXPECT_EQ(cellText(2, "pathLabel"), "~");
}

TEST_F(WelcomeWindowTest, ReturnOpensTheSelectedRowKeypadEnterDoesNot)
{
    useThreeRecents();
    welcome.showWindow();
    QTest::keyClick(&list(), Qt::Key_Return);
    EXPECT_TRUE(opened.isEmpty()) << "nothing is selected";
    list().setCurrentRow(1);
    // Row 1 is selected by now, so an empty result is due to the key and not to a lack of
    // selection.
    QTest::keyClick(&list(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(opened.isEmpty());
    QTest::keyClick(&list(), Qt::Key_Return);
    EXPECT_EQ(opened, QList<QUrl>{recents[1]});
}

TEST_F(WelcomeWindowTest, DoubleClickOpensThatRow)
{
    useThreeRecents();
    welcome.showWindow();
    QWidget* viewport = list().viewport();
    const QPoint centre = list().visualItemRect(list().item(2)).center();
    // The single click must open nothing by itself: the expected list holds one URL, not two.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centre);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, centre);
    EXPECT_EQ(opened, QList<QUrl>{recents[2]});
}

TEST_F(WelcomeWindowTest, ARowNoLongerInTheListOpensNothing)
{
    useThreeRecents();
    list().setCurrentRow(2);
    // Row 2 stays selected while recents now ends at index 1, so the selection has no URL to
    // match.
    recents.removeLast();
    welcome.openRecentRepository();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(WelcomeWindowTest, ADroppedFolderIsOpenedAndTheOutlineComesAndGoes)
{
    welcome.showWindow();
    QWidget* root = welcome.rootView();
    QMimeData data;
    const QUrl folder = QUrl::fromLocalFile(QDir::tempPath());
    data.setUrls({folder});
    // The events are sent straight to the root view, with no real drag. They keep a pointer to
    // data, which therefore has to outlive both.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(root, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The point lies two pixels from the left edge, where the outline is drawn in the highlight
    // colour.
    EXPECT_EQ(root->grab().toImage().pixelColor(2, 40), root->palette().color(QPalette::Highlight));
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(root, &drop);
    EXPECT_EQ(opened, QList<QUrl>{folder});
    // No drag-leave event was sent, so the drop itself has to clear the outline.
    EXPECT_NE(root->grab().toImage().pixelColor(2, 40), root->palette().color(QPalette::Highlight));
}

TEST_F(WelcomeWindowTest, TheCloseCommandClosesTheWindowWithoutACloseButton)
{
    welcome.showWindow();
    // The window must really be on screen first, or the last check would pass without any closing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(welcome.window()));
    welcome.window()->performClose();
    EXPECT_FALSE(welcome.window()->isVisible());
}

} // namespace
