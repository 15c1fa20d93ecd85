/*
 * Checks the sentence that tells a user what a rebase will do. Lists of history operations go
 * through `RebasePreview::describing`, and `markup` flattens the styled pieces it returns to one
 * string, so wording and style are compared together. The sentence cases form a table run by one
 * parameterised test. Each case builds its operations through a function, because they refer to
 * commits that exist only once a test has its repository. The remaining tests cover the failure
 * text, the description of a head and the conversion to HTML.
 */
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "window/RebasePreview.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Operation = VirtualHistory::Operation;
using Style = RebasePreview::Style;

/// The sentence with adjacent pieces of one style joined: emphasised text between asterisks, text without style
/// between underscores, regular text bare.
QString markup(const RebasePreview& preview)
{
    QString text;
    // Empty means that no run is open. That state is unequal to each style, so the first piece
    // opens a run, and closing it writes nothing.
    std::optional<Style> openStyle;
    const auto close = [&] {
        if (openStyle == Style::emphasised)
            text += '*';
        else if (openStyle == Style::none)
            text += '_';
        openStyle.reset();
    };
    for (const RebasePreview::Piece& piece : preview.pieces) {
        // A marker is written only where the style changes, so emphasised "update " followed by an
        // emphasised summary gives one `*update …*`, while "above " without style before an
        // emphasised summary gives `_above _*…*`.
        if (openStyle != piece.style) {
            close();
            openStyle = piece.style;
            if (piece.style == Style::emphasised)
                text += '*';
            else if (piece.style == Style::none)
                text += '_';
        }
        text += piece.text;
    }
    // No further piece ends the last run, so its closing marker is written here.
    close();
    return text;
}

/// Commits as the sentence sees them: only their lineage and summary count, so most are known by message alone.
struct Commits {
    // The one member without an initialiser: a test passes a real commit from its repository, and
    // the others fill themselves in.
    PhysicalCommit picked;
    // Has a body after the blank line so that the cases show only the first line, "Fix typo",
    // being quoted.
    AnyCommit fixTypo = MessageOnlyCommit(QUuid::createUuid(), QStringLiteral("Fix typo\n\nIn the README."));
    AnyCommit base = MessageOnlyCommit(QUuid::createUuid(), QStringLiteral("Base"));
    AnyCommit other = MessageOnlyCommit(QUuid::createUuid(), QStringLiteral("Other"));
    // Longer than fifty characters, with the cut inside a word: the first fifty end at "import",
    // and the expected text continues with an ellipsis.
    AnyCommit longSummary = MessageOnlyCommit(
        QUuid::createUuid(), QStringLiteral("Teach the parser every dialect that the old importer used to accept"));

    // An empty parent puts the commit at the bottom, worded as "below existing commits"; with a
    // parent the wording is "above" that commit.
    Operation insert(const std::optional<AnyCommit>& newParent) const { return Operation::InsertCommit{picked, newParent}; }
    Operation replace(const AnyCommit& oldCommit) const { return Operation::ReplaceCommit{oldCommit, picked}; }
    Operation remove(const AnyCommit& commit) const { return Operation::RemoveCommit{commit}; }
    Operation mark(const AnyCommit& commit) const { return Operation::SetCommitMarkedForEditing{commit, true}; }
};

struct SentenceCase {
    const char* name;
    QString head;
    // A function rather than a finished list, since the table is initialised before a test has
    // made a repository.
    std::function<std::vector<Operation>(const Commits&)> operations;
    QString expected;
    bool rebaseEnabled = true;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the object's bytes.
void PrintTo(const SentenceCase& sentenceCase, std::ostream* out)
{
    *out << sentenceCase.name;
}

// Already quoted, because the sentence takes the head text as given. It must stay above the table,
// which copies it while both are initialised in order of definition.
const QString main = QStringLiteral("\u201Cmain\u201D");

// Insertions count up to the first other operation. An update gains "and commits above" when a
// replacement or an insertion follows it; a removal after it is counted as left out instead. The
// expected texts have a no-break space between number and noun, so an ordinary space there fails
// the comparison.
const SentenceCase sentenceCases[] = {
    {"ThreeNewCommitsBelowExistingCommits", main,
     [](const Commits& c) { return std::vector{c.insert({}), c.insert({}), c.insert({})}; },
     QStringLiteral("In \u201Cmain\u201D, will *insert 3\u00A0new commits* *below existing commits*.")},
    {"UpdateAndCommitsAboveThenTwoInsertionsAboveTheUpdatedCommit", QStringLiteral("\u201Cfeature\u201D"),
     [](const Commits& c) {
         // Both insertions name the updated commit as their parent, so the sentence says a bare
         // "above" instead of repeating the summary. The second replacement brings in "and commits
         // above".
         return std::vector{c.insert(c.fixTypo), c.insert(c.fixTypo), c.replace(c.fixTypo), c.replace(c.other)};
     },
     QStringLiteral("In \u201Cfeature\u201D, will *update \u201CFix typo\u201D* and commits above, and "
                    "*insert 2\u00A0new commits* _above_.")},
    {"OneNewCommitAboveAnotherCommit", main, [](const Commits& c) { return std::vector{c.insert(c.base)}; },
     QStringLiteral("In \u201Cmain\u201D, will *insert 1\u00A0new commit* _above _*\u201CBase\u201D*.")},
    {"UpdateAsTheLastOperation", main, [](const Commits& c) { return std::vector{c.replace(c.fixTypo)}; },
     QStringLiteral("In \u201Cmain\u201D, will *update \u201CFix typo\u201D*.")},
    {"UpdateFollowedByOtherEdits", main,
     [](const Commits& c) { return std::vector{c.replace(c.fixTypo), c.replace(c.other)}; },
     QStringLiteral("In \u201Cmain\u201D, will *update \u201CFix typo\u201D* and commits above.")},
    {"InsertionAboveACommitOtherThanTheUpdatedOne", main,
     [](const Commits& c) { return std::vector{c.insert(c.base), c.replace(c.fixTypo)}; },
     QStringLiteral("In \u201Cmain\u201D, will *update \u201CFix typo\u201D*, and "
                    "*insert 1\u00A0new commit* _above _*\u201CBase\u201D*.")},
    {"InsertionsAfterTheFirstOtherOperationAreNotCounted", main,
     [](const Commits& c) { return std::vector{c.replace(c.fixTypo), c.insert({})}; },
     QStringLiteral("In \u201Cmain\u201D, will *update \u201CFix typo\u201D* and commits above.")},
    {"DetachedHead", QStringLiteral("detached head"), [](const Commits& c) { return std::vector{c.insert({})}; },
     QStringLiteral("In detached head, will *insert 1\u00A0new commit* *below existing commits*.")},
    {"LongSummariesAreShortenedToFiftyCharacters", main,
     [](const Commits& c) { return std::vector{c.insert(c.longSummary), c.replace(c.longSummary), c.replace(c.base)}; },
     QStringLiteral("In \u201Cmain\u201D, will *update \u201CTeach the parser every dialect that the old import\u2026\u201D* "
                    "and commits above, and *insert 1\u00A0new commit* _above_.")},
    {"NeitherInsertionNorUpdateNorRemovalDoesNothing", main, [](const Commits& c) { return std::vector{c.mark(c.base)}; },
     QStringLiteral("In \u201Cmain\u201D, will _do nothing_.")},
    {"EverythingMergedInsertsTheTipsChainAndLeavesOutTheBranchsCommits", QStringLiteral("\u201Cfeature\u201D"),
     [](const Commits& c) { return std::vector{c.insert(c.base), c.insert(c.base), c.remove(c.other), c.remove(c.fixTypo)}; },
     QStringLiteral("In \u201Cfeature\u201D, will *insert 2\u00A0new commits* _above _*\u201CBase\u201D*, and "
                    "*leave out 2\u00A0commits* already merged.")},
    {"UpdateInsertionAndOneCommitLeftOut", main,
     [](const Commits& c) { return std::vector{c.insert(c.fixTypo), c.replace(c.fixTypo), c.remove(c.other)}; },
     QStringLiteral("In \u201Cmain\u201D, will *update \u201CFix typo\u201D*, *insert 1\u00A0new commit* _above_, and "
                    "*leave out 1\u00A0commit* already merged.")},
    {"NoOperations", main, [](const Commits&) { return std::vector<Operation>{}; },
     QStringLiteral("_No commits to insert or update._"), false},
};

class RebasePreviewSentenceTest : public RepositoryModelTest, public ::testing::WithParamInterface<SentenceCase> { };

} // namespace

TEST_P(RebasePreviewSentenceTest, DescribesTheOperations)
{
    repository.commitAll(QStringLiteral("A"));
    const std::shared_ptr<VirtualizedRepository> model = openModel();
    // `front()` needs at least one head commit, which is why a commit is made before the model is
    // opened.
    const Commits commits{model->cachedPhysicalHeadCommits().front()};
    const SentenceCase& sentenceCase = GetParam();

    const RebasePreview preview = RebasePreview::describing(sentenceCase.head, sentenceCase.operations(commits));
    EXPECT_EQ(markup(preview), sentenceCase.expected);
    EXPECT_EQ(preview.rebaseEnabled, sentenceCase.rebaseEnabled);
}

// The case name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Sentences, RebasePreviewSentenceTest, ::testing::ValuesIn(sentenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RebasePreviewTest, AFailureSaysItCannotRebaseAndWhyOnTheNextLine)
{
    const RebasePreview preview = RebasePreview::failure(QStringLiteral("Source doesn't exist"));
    EXPECT_EQ(markup(preview), "_Can't rebase.\nSource doesn't exist_");
    EXPECT_FALSE(preview.rebaseEnabled);
    // The apostrophe is expected unescaped and the line break as a plain newline, not as a tag.
    EXPECT_TRUE(preview.richText().contains("Can't rebase.\nSource doesn't exist"));
    // HTML would collapse that newline to a space; `pre-wrap` keeps the reason on its own line.
    EXPECT_TRUE(preview.richText().contains("pre-wrap"));
}

TEST(RebasePreviewTest, HeadsAreDescribedByQuotedBranchNameOrAsDetachedHead)
{
    TemporaryRepository repository;
    const QString sha1 = repository.commitAll(QStringLiteral("A"));
    const GCRepository gcRepository = GCRepository::open(repository.path());
    EXPECT_EQ(RebasePreview::headDescription(HeadRef::branch(LocalBranch(gcRepository, QStringLiteral("main")))),
              main);
    // This commit is also the tip of main, so the kind of `HeadRef` decides the wording, not
    // whether a branch points at the commit.
    EXPECT_EQ(RebasePreview::headDescription(HeadRef::commit(gcRepository.findCommitWithSHA1(sha1))), "detached head");
}

TEST(RebasePreviewTest, RichTextEscapesSummariesAndEmphasisesOnlyTheEmphasisedPieces)
{
    // Built by hand, so that a piece can hold characters with a meaning in HTML.
    const RebasePreview preview{{{QStringLiteral("In \u201Cmain\u201D, will "), Style::regular},
                                 {QStringLiteral("update "), Style::emphasised},
                                 {QStringLiteral("\u201C<b>Bold</b> & more\u201D"), Style::emphasised},
                                 {QStringLiteral("."), Style::regular}},
                                true};
    const QString html = preview.richText();
    EXPECT_FALSE(html.contains("<b>"));
    EXPECT_TRUE(html.contains("&lt;b&gt;Bold&lt;/b&gt; &amp; more"));
    // One match for each emphasised piece: the two adjacent ones are not joined as `markup` would
    // join them, and the regular ones carry no weight.
    EXPECT_EQ(html.count("font-weight:600"), 2);
}
