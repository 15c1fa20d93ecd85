/*
 * Turns a list of history operations into the sentence shown before a rebase. The list is read as
 * a run of insertions at the front, possibly a replacement right after it, and removals counted
 * wherever they stand. Each of these becomes a phrase, and the phrases are joined into one flat
 * list of styled pieces. plainText and richText then render the same pieces, without and with
 * markup.
 */
#include "window/RebasePreview.h"

#include "model/Overloaded.h"
#include "toolkit/StringExtensions.h"

#include <algorithm>
#include <optional>

namespace {

using Operation = VirtualHistory::Operation;
using Piece = RebasePreview::Piece;
using Style = RebasePreview::Style;

constexpr qsizetype summaryLength = 50;

QString quotedSummary(const AnyCommit& commit)
{
    // Shortened before quoting, so the closing quote mark is never cut off.
    return quotedName(truncated(messageSummary(commit), summaryLength));
}

void append(std::vector<Piece>& pieces, const std::vector<Piece>& more)
{
    pieces.insert(pieces.end(), more.begin(), more.end());
}

} // namespace

RebasePreview RebasePreview::failure(const QString& errorDescription)
{
    return {{{QStringLiteral("Can't rebase.\n") + errorDescription, Style::none}}, false};
}

// For two insertions, two replacements and one removal, on a parent unrelated to the first
// replaced commit, the phrases read: update “X” and commits above, insert 2 new commits above “Y”,
// and leave out 1 commit already merged.
RebasePreview RebasePreview::describing(const QString& headDescription, const std::vector<Operation>& operations)
{
    if (operations.empty())
        return {{{QStringLiteral("No commits to insert or update."), Style::none}}, false};

    std::size_t insertionCount = 0;
    // Stops at the first operation of another kind, so afterwards insertionCount is also the index
    // of that operation, or the size of the list if there is none.
    while (insertionCount < operations.size()
           && std::holds_alternative<Operation::InsertCommit>(operations[insertionCount].value))
        ++insertionCount;

    const auto isRemoval = [](const Operation& operation) {
        return std::holds_alternative<Operation::RemoveCommit>(operation.value);
    };
    const std::size_t removalCount = std::size_t(std::count_if(operations.begin(), operations.end(), isRemoval));

    std::vector<std::vector<Piece>> phrases;
    std::optional<AnyCommit> updatedCommit;
    if (insertionCount < operations.size()) {
        // Only a replacement directly after the insertions yields an update phrase. Replace,
        // Replace, Remove adds “and commits above” because the second Replace is not a removal;
        // Replace, Remove does not.
        if (const auto* replace = std::get_if<Operation::ReplaceCommit>(&operations[insertionCount].value)) {
            updatedCommit = replace->oldCommit;
            std::vector<Piece> update{{QStringLiteral("update "), Style::emphasised},
                                      {quotedSummary(replace->oldCommit), Style::emphasised}};
            // The commits merged already are left out, not updated.
            if (!std::all_of(operations.begin() + std::ptrdiff_t(insertionCount) + 1, operations.end(), isRemoval))
                update.push_back({QStringLiteral(" and commits above"), Style::regular});
            phrases.push_back(std::move(update));
        }
    }
    if (insertionCount > 0) {
        // The front operation is known to be an insertion because the count is above zero, so
        // std::get cannot throw. Its new parent tells where the whole run goes.
        const std::optional<AnyCommit>& newParent = std::get<Operation::InsertCommit>(operations.front().value).newParent;
        // The no-break space keeps the number and its noun on one line when the label wraps.
        std::vector<Piece> insert{
            {QStringLiteral("insert "), Style::emphasised},
            {QStringLiteral("%1\u00A0new commit%2").arg(insertionCount).arg(insertionCount == 1 ? "" : "s"),
             Style::emphasised},
            {QStringLiteral(" "), Style::regular}};
        // Without a parent the new commits become the bottom of the history. If the parent shares
        // its lineage with the commit the update phrase has just named, a bare “above” refers back
        // to it instead of repeating the summary.
        if (!newParent)
            insert.push_back({QStringLiteral("below existing commits"), Style::emphasised});
        else if (updatedCommit && hasSameLineage(*updatedCommit, newParent))
            insert.push_back({QStringLiteral("above"), Style::none});
        else
            append(insert, {{QStringLiteral("above "), Style::none}, {quotedSummary(*newParent), Style::emphasised}});
        phrases.push_back(std::move(insert));
    }
    if (removalCount > 0) {
        phrases.push_back(
            {{QStringLiteral("leave out "), Style::emphasised},
             {QStringLiteral("%1\u00A0commit%2").arg(removalCount).arg(removalCount == 1 ? "" : "s"), Style::emphasised},
             {QStringLiteral(" already merged"), Style::regular}});
    }

    std::vector<Piece> pieces{{QStringLiteral("In %1, will ").arg(headDescription), Style::regular}};
    if (phrases.empty())
        pieces.push_back({QStringLiteral("do nothing"), Style::none});
    // The last phrase is joined with “, and ”, earlier ones with “, ”; a single phrase gets no
    // joiner.
    for (std::size_t index = 0; index < phrases.size(); ++index) {
        if (index > 0)
            pieces.push_back({index + 1 == phrases.size() ? QStringLiteral(", and ") : QStringLiteral(", "), Style::regular});
        append(pieces, phrases[index]);
    }
    pieces.push_back({QStringLiteral("."), Style::regular});
    return {std::move(pieces), true};
}

QString RebasePreview::headDescription(const HeadRef& head)
{
    if (const LocalBranch* branch = head.localBranch())
        return quotedName(branch->name);
    return QStringLiteral("detached head");
}

QString RebasePreview::plainText() const
{
    QString text;
    for (const Piece& piece : pieces)
        text += piece.text;
    return text;
}

QString RebasePreview::richText() const
{
    // Pre-wrap keeps the summaries' own spacing and the failure's line break.
    QString html = QStringLiteral("<p style=\"white-space:pre-wrap\">");
    for (const Piece& piece : pieces) {
        // Summaries and branch names may contain characters such as < or &, which the rich text
        // label would otherwise read as markup.
        const QString text = piece.text.toHtmlEscaped();
        switch (piece.style) {
        // No span is added, so the weight of the label's own font applies.
        case Style::none:
            html += text;
            break;
        case Style::regular:
            html += QStringLiteral("<span style=\"font-weight:400\">%1</span>").arg(text);
            break;
        case Style::emphasised:
            html += QStringLiteral("<span style=\"font-weight:600\">%1</span>").arg(text);
            break;
        }
    }
    return html + QStringLiteral("</p>");
}
