#include "tests/editor/EditorFileDetailsTestSupport.h"

#include "editor/EditorFileOverviewViewController.h"

#include <QCheckBox>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

/// The working directory's changes in many files, listed in the editor's file overview.
class FileOverview : public EditorFileDetailsTest {
protected:
    void showFiles(int count, QSize size = {900, 600})
    {
        QList<QPair<QString, QByteArray>> files;
        for (int file = 0; file < count; ++file)
            files.append({QStringLiteral("f%1.txt").arg(file, 4, 10, QLatin1Char('0')), "old\n"});
        repository.commitFiles("base", files);
        for (const auto& [path, content] : files)
            repository.writeFile(path, "new\n");
        show(EditorSubjectIdentifier::dough(), size);
    }
    EditorFileOverviewViewController& overview() const { return *editor->fileOverviewViewController(); }
    QListWidget& list() const { return *overview().tableView(); }
};

TEST_F(FileOverview, OnlyTheRowsInViewHaveCellsAndScrollingBringsTheirs)
{
    showFiles(400);
    ASSERT_EQ(list().count(), 400);
    EXPECT_GT(overview().loadedCellCount(), 0);
    EXPECT_LT(overview().loadedCellCount(), 100);
    ASSERT_TRUE(list().itemWidget(list().item(0)));
    EXPECT_FALSE(list().itemWidget(list().item(399)));

    list().verticalScrollBar()->setValue(list().verticalScrollBar()->maximum());
    EXPECT_TRUE(list().itemWidget(list().item(399)));
    EXPECT_FALSE(list().itemWidget(list().item(0))) << "cells far out of view go";
    EXPECT_LT(overview().loadedCellCount(), 100);

    // A row asked for gets its cell wherever it is.
    EditorFileOverviewFileCellView* cell = overview().cellAtRow(0);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->viewFile());
    EXPECT_TRUE(cell->viewFile()->url.toLocalFile().endsWith("f0000.txt"));
}

TEST_F(FileOverview, ARefreshKeepsThePlaceTheSelectionAndTheCells)
{
    showFiles(400);
    list().verticalScrollBar()->setValue(list().verticalScrollBar()->maximum() / 2);
    const int position = list().verticalScrollBar()->value();
    const int shown = list().indexAt(QPoint(4, 4)).row() + 1;
    ASSERT_GT(shown, 100);
    list().clearSelection();
    list().item(shown)->setSelected(true);
    list().item(300)->setSelected(true);
    EditorFileOverviewFileCellView* cell = list().itemWidget(list().item(shown)) ? overview().cellAtRow(shown) : nullptr;
    ASSERT_TRUE(cell);

    overview().refresh();
    EXPECT_EQ(list().verticalScrollBar()->value(), position);
    EXPECT_EQ(list().selectedItems().size(), 2);
    EXPECT_TRUE(list().item(shown)->isSelected() && list().item(300)->isSelected());
    EXPECT_EQ(overview().cellAtRow(shown), cell) << "a row whose file is unchanged keeps its cell";
}

TEST_F(FileOverview, ACheckboxTheStageDidNotFollowShowsTheFileAgainAfterARefresh)
{
    showFiles(3);
    overview().onSetFilesStaged = [this](const QList<QUrl>&, bool) { overview().refresh(); };
    QCheckBox* box = overview().cellAtRow(1)->stageCheckbox();
    ASSERT_EQ(box->checkState(), Qt::Unchecked);
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
}

TEST_F(FileOverview, ASelectedRowShowsItsCellOnlyAndNotTheTextBeneath)
{
    showFiles(3);
    list().clearSelection();
    list().item(0)->setSelected(true);
    settle();
    const QRect row = list().visualItemRect(list().item(0));
    const QImage withText = list().viewport()->grab(row).toImage();
    list().item(0)->setText(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"));
    settle();
    EXPECT_EQ(list().viewport()->grab(row).toImage(), withText);
}

} // namespace

namespace {

/// The divider between the message and file list and the file details.
QSplitter* panesSplitter(QWidget& editor)
{
    for (QSplitter* splitter : editor.findChildren<QSplitter*>()) {
        if (splitter->orientation() == Qt::Horizontal)
            return splitter;
    }
    return nullptr;
}

TEST_F(FileOverview, AWideSignatureNeverPushesTheFileDetailsAside)
{
    repository.commitFiles("Short", {{"a.txt", "a\n"}});
    repository.git({"-c", "user.name=" + QString(200, QLatin1Char('W')), "commit", "-q", "--allow-empty", "-m", "Wide"});
    const QString wide = repository.git({"rev-parse", "HEAD"}).trimmed();
    const QString narrow = repository.git({"rev-parse", "HEAD~"}).trimmed();
    showCommit(wide, {1000, 700});
    QSplitter* splitter = panesSplitter(*editor);
    ASSERT_TRUE(splitter);
    const QList<int> before = splitter->sizes();
    ASSERT_EQ(before.size(), 2);
    EXPECT_GT(before[1], before[0]) << "the file details keep the larger share";

    editor->setSubjectIdentifier(commitIdentifier(narrow));
    settle();
    editor->setSubjectIdentifier(commitIdentifier(wide));
    settle();
    EXPECT_EQ(splitter->sizes(), before);
}

} // namespace
