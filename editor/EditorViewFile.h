#pragma once

#include "gitkit/GCDiff.h"
#include "gitkit/GCIndex.h"
#include "runtime/IgnoredForEquatable.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

/// One changed file of the editor's subject: where it is, how much of its change is staged, and the deltas of the
/// three diffs it was found in.
struct EditorViewFile {
    /// How much of the file's change is staged; a conflict in the stage overrides the rest.
    class StageStatus {
    public:
        enum class Case : std::uint8_t { conflicting, none, part, all };

        static StageStatus conflicting(GCIndexConflict conflict)
        {
            return StageStatus(Case::conflicting, std::make_shared<const GCIndexConflict>(std::move(conflict)));
        }
        static StageStatus none() { return StageStatus(Case::none); }
        static StageStatus part() { return StageStatus(Case::part); }
        static StageStatus all() { return StageStatus(Case::all); }

        Case statusCase() const { return m_case; }
        /// The stage's conflict at the file, for `conflicting` only; else null.
        const GCIndexConflict* conflict() const { return m_conflict.get(); }

        friend bool operator==(const StageStatus& a, const StageStatus& b)
        {
            return a.m_case == b.m_case
                && (a.m_conflict == b.m_conflict || (a.m_conflict && b.m_conflict && *a.m_conflict == *b.m_conflict));
        }

    private:
        explicit StageStatus(Case statusCase, std::shared_ptr<const GCIndexConflict> conflict = nullptr)
            : m_case(statusCase)
            , m_conflict(std::move(conflict))
        {
        }
        // Behind a pointer: few files conflict, and a conflict outweighs the rest of a file.
        Case m_case;
        std::shared_ptr<const GCIndexConflict> m_conflict;
    };

    /// A delta compared by what it says (change and both sides), not by the diff it sits in, so that the same file
    /// found by a new build of the list is the same file.
    struct Delta {
        GCDiffDelta delta;
        friend bool operator==(const Delta& a, const Delta& b);
    };

    /// The working directory's absolute path with a separator at its end, as bytes: one for all the files of a list,
    /// compared by its bytes.
    struct Folder {
        std::shared_ptr<const QByteArray> path;
        friend bool operator==(const Folder& a, const Folder& b)
        {
            return a.path == b.path || (a.path && b.path && *a.path == *b.path);
        }
    };

    /// The repository-relative path, exactly as Git stores it: two spellings of a name are two files.
    QByteArray path;
    Folder workingDirectory;
    StageStatus stageStatus = StageStatus::none();
    std::optional<Delta> headToStageDelta;
    std::optional<Delta> stageToWorkdirDelta;
    std::optional<Delta> headToWorkdirDelta;
    /// The diffs the deltas come from, kept alive with the value; one list of them for all the files of a build.
    IgnoredForEquatable<std::shared_ptr<const std::vector<GCDiff>>> owningDiffs;

    /// The file's absolute location, made when asked for: a list of 100,000 files holds none.
    QUrl url() const;
    /// The path that `url` names in the file's working directory, when it names one there: files are found by it
    /// rather than by making each one's URL.
    std::optional<QByteArray> pathOfURL(const QUrl& url) const;

    friend bool operator==(const EditorViewFile&, const EditorViewFile&) = default;
};

/// Orders the files as the list shows them: by the text of their URLs (escapes included, so "a b" as "a%20b"),
/// digit runs compared by value in the user's language ("file9" before "file10"), stably.
void sortInListOrder(std::vector<EditorViewFile>& files);

/// A file list as the panes hold it: copies share one list, which no one changes, so that handing a large list to
/// each pane copies nothing.
template <auto field>
class EditorViewFilePositions;

class EditorViewFiles {
public:
    using PositionsByPath = EditorViewFilePositions<&EditorViewFile::path>;
    /// Which files of a list are the same (`==`) as the file at the same place of the list it was built after, so
    /// that what is kept of a file need not be compared again, file by file, on the main thread.
    struct SameAsBefore {
        std::weak_ptr<const std::vector<EditorViewFile>> before;
        std::vector<char> same;
    };

    using const_iterator = std::vector<EditorViewFile>::const_iterator;

    EditorViewFiles() = default;
    EditorViewFiles(std::vector<EditorViewFile> files)
        : m_files(std::make_shared<const std::vector<EditorViewFile>>(std::move(files)))
    {
    }
    EditorViewFiles(std::shared_ptr<const std::vector<EditorViewFile>> files)
        : m_files(std::move(files))
    {
    }
    /// With where each file is by its path, made beside the list (on the thread that built it, say), and which files
    /// are the same as in the list it was built after, when it was.
    EditorViewFiles(std::shared_ptr<const std::vector<EditorViewFile>> files, std::shared_ptr<const PositionsByPath> byPath,
                    std::shared_ptr<const SameAsBefore> sameAsBefore = nullptr)
        : m_files(std::move(files))
        , m_byPath(std::move(byPath))
        , m_sameAsBefore(std::move(sameAsBefore))
    {
    }
    /// Where each file is by its path, when the list came with it.
    const PositionsByPath* positionsByPath() const { return m_byPath.get(); }
    /// The path `url` names in the working directory of the list's files, when it names one there.
    std::optional<QByteArray> pathOfURL(const QUrl& url) const
    {
        return empty() ? std::nullopt : vector().front().pathOfURL(url);
    }
    /// Per file, whether it is the same as the file at its place in `before`, when the list was built after that
    /// one and came with that; else null.
    const std::vector<char>* sameAtTheSamePlaceIn(const EditorViewFiles& before) const
    {
        if (!m_sameAsBefore || !before.m_files || m_sameAsBefore->before.owner_before(before.m_files)
            || before.m_files.owner_before(m_sameAsBefore->before))
            return nullptr;
        return &m_sameAsBefore->same;
    }

    const std::vector<EditorViewFile>& vector() const
    {
        static const std::vector<EditorViewFile> none;
        return m_files ? *m_files : none;
    }
    operator const std::vector<EditorViewFile>&() const { return vector(); }
    const_iterator begin() const { return vector().begin(); }
    const_iterator end() const { return vector().end(); }
    std::size_t size() const { return vector().size(); }
    bool empty() const { return vector().empty(); }
    const EditorViewFile& operator[](std::size_t position) const { return vector()[position]; }
    const EditorViewFile& at(std::size_t position) const { return vector().at(position); }

    friend bool operator==(const EditorViewFiles& a, const EditorViewFiles& b)
    {
        return a.m_files == b.m_files || a.vector() == b.vector();
    }

private:
    std::shared_ptr<const std::vector<EditorViewFile>> m_files;
    std::shared_ptr<const PositionsByPath> m_byPath;
    std::shared_ptr<const SameAsBefore> m_sameAsBefore;
};
