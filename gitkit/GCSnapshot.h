#pragma once

#include "gitkit/GCRepository.h"

#include <QString>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

/// The references of a repository at one moment: HEAD and every reference under "refs/" except the program's own
/// bookkeeping under "refs/quilvo/", by full name. Taking one reads references only, never commits.
class GCSnapshot {
public:
    using ObjectID = std::array<unsigned char, 20>;

    /// Where one reference points: an object, or the name of another reference.
    struct Target {
        std::optional<ObjectID> object;
        QString symbolicTarget;
        friend bool operator==(const Target&, const Target&) = default;
    };

    /// One reference that differs between two snapshots; absent means the reference does not exist there.
    struct Change {
        QString fullName;
        std::optional<Target> before;
        std::optional<Target> after;
        friend bool operator==(const Change&, const Change&) = default;
    };

    /// Reads the repository's references now; throws GCError when they cannot be read. The references under
    /// "refs/" are shared with the repository's reference cache, not copied.
    static GCSnapshot take(const GCRepository& repository);

    /// Every reference of the snapshot, HEAD included; builds the whole map.
    std::map<QString, Target> references() const;
    /// What changed from `older` to this snapshot, in name order.
    std::vector<Change> changesSince(const GCSnapshot& older) const;

    /// Puts every reference of the changes back to its `before` value, provided each is still at its `after` value
    /// (otherwise nothing changes and GCError -15 is thrown); every reference is locked first.
    static void revertChanges(const GCRepository& repository, const std::vector<Change>& changes,
                              const QString& reflogMessage);

    friend bool operator==(const GCSnapshot& a, const GCSnapshot& b);

private:
    using References = std::map<QString, Target>;

    std::optional<Target> m_head;
    /// Never null; shared between snapshots taken while no reference changed.
    std::shared_ptr<const References> m_references = std::make_shared<const References>();
};
