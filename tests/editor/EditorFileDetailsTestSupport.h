#pragma once

#include "tests/editor/EditorTestSupport.h"

#include "editor/EditorFileDetailsViewController.h"
#include "editor/EditorSingleFileDetailsViewController.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <vector>

/// The editor shown in a window, with its file details at hand.
class EditorFileDetailsTest : public EditorTest {
protected:
    void SetUp() override { setGitIdentity(); }

    /// Opens the editor on the subject and shows it.
    void show(const EditorSubjectIdentifier& subject, QSize size = {900, 600});
    /// The same for the commit with that SHA-1.
    void showCommit(const QString& sha1, QSize size = {900, 600});
    /// Opens the editor on the working directory's changes and lets one turn of the event loop go by: what is
    /// decided on worker threads is not there yet.
    void showDoughForOneTurn();
    EditorFileDetailsViewController& details() const { return *editor->fileDetailsViewController(); }
    QUrl url(const QByteArray& path) const { return editor->fileURLForPath(path); }
    /// The child of the file, which must be shown.
    EditorSingleFileDetailsViewController& child(const QByteArray& path) const;
    /// The content as a word: "deleted", "noise", "binary", "empty", "error", "tooLarge 10001" (its hunks' lines counted), "tooLarge" (told before building them),
    /// "tooLarge building" or "hunks 2".
    static QString describe(const EditorSingleFileDetailsViewController::ViewContent& content);
    /// Lets the deferred work of the event loop run.
    void settle();
};

/// Lines "line 1" to "line n", each ending in a line feed.
QByteArray numberedLines(int count, const QByteArray& prefix = "line ");
/// The same lines with every seventh one changed: too many changed lines to show for a long file.
QByteArray numberedLinesWithEverySeventhChanged(int count);
/// Forty numbered lines with the lines of `changedLines` changed.
QByteArray fortyLinesChangedAt(std::initializer_list<int> changedLines);
/// The kind of each row.
std::vector<EditorFileDetailsViewController::RowID::Kind> kinds(const std::vector<EditorFileDetailsViewController::RowID>& rows);
