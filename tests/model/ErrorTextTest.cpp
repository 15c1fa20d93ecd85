/*
 * Pins down the exact wording that errors produce for users and for the log. A table of factories
 * makes errors of several types, among them the program's own, library exceptions and errors
 * wrapped in further details, and one parameterised test sends each through the four text
 * functions. Further tests cover how the own errors carry their text, whether their case survives
 * a clone, how type names are formed, where a full stop is added, and what the silenced error
 * looks like. The functions take a plain std::exception, so the results depend on the run-time
 * type of the object.
 */
#include "gitkit/GCError.h"
#include "model/ErrorText.h"
#include "model/ErrorWithDetails.h"
#include "model/GitError.h"
#include "model/PlainError.h"
#include "model/QuilvoError.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>

namespace {

struct ErrorTextCase {
    const char* name;
    // Makes the error on demand and hands it out as a base pointer. The object keeps its full type
    // behind the pointer, which the functions under test need in order to recognise it.
    std::function<std::shared_ptr<const std::exception>()> make;
    // A list entry may itself contain blank lines. A GCError wrapped in details gives two entries,
    // its description and then the description with the details, whereas a wrapped QuilvoError
    // gives a single entry with both.
    QStringList paragraphs;
    // An empty value also means that no row can expect an empty user-facing text. Even an empty
    // message does not need that, since it comes out as ".".
    QString userFacing;  // empty: the paragraphs joined, already punctuated
    // Names the type and, for the own error enumerations, the case. Most cases leave out their
    // argument; notImplemented and workdirCacheUnavailable add it after a colon. Details follow in
    // brackets, but only the outermost ones: details "inner" wrapped in "outer" log just “outer”.
    QString logText;
};

// Lets googletest print the row's name; the struct holds a std::function, which has no readable
// form.
void PrintTo(const ErrorTextCase& textCase, std::ostream* out)
{
    *out << textCase.name;
}

// Captures the error by value and copies it into a new object at each call, so tests do not share
// one. Error is deduced as the concrete type, which avoids cutting the object down to its base
// class. The type must be copyable, as std::function requires that of the lambda.
template <typename Error>
std::function<std::shared_ptr<const std::exception>()> error(Error value)
{
    return [value] { return std::make_shared<Error>(value); };
}

// Forty digits, of which the texts show the first seven, "0123456". A shorter value such as "abc"
// is shown whole.
const QString sha1 = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
// Written here in lower case with braces, but expected in the text in upper case without them.
const QUuid lineage = QUuid::fromString(QStringLiteral("{6f1c0d2e-4b7a-4e0f-9a51-2d3c4b5a6e7f}"));
// Contains a blank line and still counts as one paragraph. It ends in a full stop, so punctuating
// adds nothing. Being used in the table below, it has to be defined above it: objects of one
// source file are initialised in order of definition.
const QString indexLockedText = QStringLiteral(
    "Can't write to the repository: its index is locked.\n\nIf you're certain no other process is currently writing to "
    "the repository, unlock it by deleting its .git/index.lock file.");

// Only the very last character decides whether a full stop is added. Process output that ends in a
// newline therefore gets one on a line of its own, and "(NSCocoaErrorDomain error 4.)" gets one
// after the bracket. A failed command is shown with the last component of its path, so
// /usr/bin/git becomes "git", and its arguments are quoted and escaped: a tab becomes \t, a zero
// character \0. An error inside workdirCacheUnavailable has its paragraphs punctuated before they
// are inserted, so "failed to read index" gains its full stop in the middle of the text.
const ErrorTextCase errorTextCases[] = {
    {"InformativeWithoutMark", error(QuilvoError::informative("The branch is gone")), {"The branch is gone"},
     "The branch is gone.", "Quilvo.QuilvoError.informative"},
    {"InformativeEndingInQuestion", error(QuilvoError::informative("Is it gone?")), {"Is it gone?"}, "",
     "Quilvo.QuilvoError.informative"},
    {"InformativeEmpty", error(QuilvoError::informative("")), {""}, ".", "Quilvo.QuilvoError.informative"},
    {"FailedOperation", error(QuilvoError::failedOperation("write recovery information")),
     {"Failed to write recovery information."}, "", "Quilvo.QuilvoError.failedOperation"},
    {"UnexpectedState", error(QuilvoError::unexpectedState("No commit is being edited")),
     {"Unexpected state: No commit is being edited."}, "", "Quilvo.QuilvoError.unexpectedState"},
    {"NotImplemented", error(QuilvoError::notImplemented("Deleting all commits on a detached head")),
     {"Deleting all commits on a detached head is not currently supported."}, "",
     "Quilvo.QuilvoError.notImplemented: “Deleting all commits on a detached head”"},
    {"ExternalProcessFailed",
     error(QuilvoError::externalProcessExecutionFailed(QUrl::fromLocalFile("/usr/bin/git"),
                                                       {"difftool", "--tool=say \"hi\"\\'\t"}, 128, "fatal: no\n")),
     {"`[\"git\", \"difftool\", \"--tool=say \\\"hi\\\"\\\\\\'\\t\"]` failed with exit code 128. Error output:\nfatal: no\n"},
     "`[\"git\", \"difftool\", \"--tool=say \\\"hi\\\"\\\\\\'\\t\"]` failed with exit code 128. Error output:\nfatal: no\n.",
     "Quilvo.QuilvoError.externalProcessExecutionFailed"},
    // Other control characters are written as two upper-case hexadecimal digits in braces.
    {"ExternalProcessFailedWithControlCharacters",
     error(QuilvoError::externalProcessExecutionFailed(QUrl::fromLocalFile("/usr/bin/printf"),
                                                       {"\x1b[0m", QString("\a\x7f\x01") + QChar(0)}, 1, "")),
     {"`[\"printf\", \"\\u{1B}[0m\", \"\\u{07}\\u{7F}\\u{01}\\0\"]` failed with exit code 1. Error output:\n"},
     "`[\"printf\", \"\\u{1B}[0m\", \"\\u{07}\\u{7F}\\u{01}\\0\"]` failed with exit code 1. Error output:\n.",
     "Quilvo.QuilvoError.externalProcessExecutionFailed"},
    {"ExternalProcessFailedWithoutOutput",
     error(QuilvoError::externalProcessExecutionFailed(QUrl::fromLocalFile("/usr/bin/open"), {"-a", "Terminal"}, -1, "")),
     {"`[\"open\", \"-a\", \"Terminal\"]` failed with exit code -1. Error output:\n"},
     "`[\"open\", \"-a\", \"Terminal\"]` failed with exit code -1. Error output:\n.",
     "Quilvo.QuilvoError.externalProcessExecutionFailed"},
    {"KeychainError", error(QuilvoError::keychainError("save the password", -25299)),
     {"Couldn't save the password because of keychain error: keychain error -25299"},
     "Couldn't save the password because of keychain error: keychain error -25299.", "Quilvo.QuilvoError.keychainError"},
    {"QuilvoGeneric", error(QuilvoError::generic()), {"Unspecified error."}, "", "Quilvo.QuilvoError.generic"},

    {"NotFoundBranch", error(GitError::notFound(GitError::Object::branch("topic"))),
     {"Git error: couldn't find branch topic."}, "", "Quilvo.GitError.notFound"},
    {"NotFoundBranchWithRole", error(GitError::notFound(GitError::Object::branch("topic"), "upstream of main")),
     {"Git error: couldn't find branch topic (upstream of main)."}, "", "Quilvo.GitError.notFound"},
    {"NotFoundRepository", error(GitError::notFound(GitError::Object::repository())),
     {"Git error: couldn't find repository."}, "", "Quilvo.GitError.notFound"},
    {"NotFoundRepositoryAtPath", error(GitError::notFound(GitError::Object::repository("/tmp/r (1)"))),
     {"Git error: couldn't find repository at path /tmp/r (1)."}, "", "Quilvo.GitError.notFound"},
    {"NotFoundHistory", error(GitError::notFound(GitError::Object::history())),
     {"Git error: couldn't find repository history."}, "", "Quilvo.GitError.notFound"},
    {"NotFoundHistoryAtPath", error(GitError::notFound(GitError::Object::history("/tmp/r"))),
     {"Git error: couldn't find history for repository at path /tmp/r."}, "", "Quilvo.GitError.notFound"},
    {"NotFoundCommitHistory", error(GitError::notFound(GitError::Object::commitHistory())),
     {"Git error: couldn't find commit history."}, "", "Quilvo.GitError.notFound"},
    {"NotFoundCommitHistoryOfSHA", error(GitError::notFound(GitError::Object::commitHistory(sha1))),
     {"Git error: couldn't find history for commit 0123456."}, "", "Quilvo.GitError.notFound"},
    {"NotFoundCommitFromSHA", error(GitError::notFound(GitError::Object::commitFromSHA(sha1), "parent")),
     {"Git error: couldn't find commit sha1=0123456 (parent)."}, "", "Quilvo.GitError.notFound"},
    {"NotFoundCommitFromShortSHA", error(GitError::notFound(GitError::Object::commitFromSHA("abc"))),
     {"Git error: couldn't find commit sha1=abc."}, "", "Quilvo.GitError.notFound"},
    {"NotFoundCommitFromLineage", error(GitError::notFound(GitError::Object::commitFromLineage(lineage))),
     {"Git error: couldn't find commit lineageID=6F1C0D2E-4B7A-4E0F-9A51-2D3C4B5A6E7F."}, "",
     "Quilvo.GitError.notFound"},
    {"NotFoundCommit", error(GitError::notFound(GitError::Object::commit())), {"Git error: couldn't find commit."}, "",
     "Quilvo.GitError.notFound"},
    {"WorkdirCacheUnavailableWithTwoParagraphs",
     error(GitError::workdirCacheUnavailable(std::make_shared<PlainError>(
         "GCErrorDomain", -1,
         QVariantMap{{NSLocalizedDescriptionKey, "failed to read index"},
                     {NSLocalizedRecoverySuggestionErrorKey, "Is the disk full?"}}))),
     {"Working directory cache is not available because of Git error: failed to read index.\n\nIs the disk full?"}, "",
     "Quilvo.GitError.workdirCacheUnavailable: “GCError -1”"},
    {"WorkdirCacheUnavailableWithOwnError",
     error(GitError::workdirCacheUnavailable(GitError::indexLocked().clone())),
     {"Working directory cache is not available because of Git error: " + indexLockedText}, "",
     "Quilvo.GitError.workdirCacheUnavailable: “Quilvo.GitError.indexLocked”"},
    {"WorkdirCacheUnavailableWithoutError", error(GitError::workdirCacheUnavailable(nullptr)),
     {"Working directory cache is not available because of unspecified Git error."}, "",
     "Quilvo.GitError.workdirCacheUnavailable"},
    {"GitGeneric", error(GitError::generic()), {"Unspecified Git error."}, "", "Quilvo.GitError.generic"},
    {"IndexLocked", error(GitError::indexLocked()), {indexLockedText}, "", "Quilvo.GitError.indexLocked"},

    {"DetailsAroundGitKitError",
     error(ErrorWithDetails(GCError(-3, "reference 'refs/heads/x' not found"), "Please try again.")),
     {"reference 'refs/heads/x' not found", "reference 'refs/heads/x' not found\n\nPlease try again."},
     "reference 'refs/heads/x' not found.\n\nreference 'refs/heads/x' not found\n\nPlease try again.",
     "GCError -3 (“Please try again.”)"},
    {"DetailsAroundNotImplemented",
     error(ErrorWithDetails(QuilvoError::notImplemented("Splitting a commit (leaving unstaged changes before continuing)"),
                            "Please stage, stash or discard your unstaged changes before applying.")),
     {"Splitting a commit (leaving unstaged changes before continuing) is not currently supported.\n\nPlease stage, "
      "stash or discard your unstaged changes before applying."},
     "",
     "Quilvo.QuilvoError.notImplemented: “Splitting a commit (leaving unstaged changes before continuing)” (“Please "
     "stage, stash or discard your unstaged changes before applying.”)"},
    {"DetailsAroundWorkdirCache",
     error(ErrorWithDetails(GitError::workdirCacheUnavailable(std::make_shared<GCError>(-1, "bad index")), "Reopen it")),
     {"Working directory cache is not available because of Git error: bad index.\n\nReopen it"},
     "Working directory cache is not available because of Git error: bad index.\n\nReopen it.",
     "Quilvo.GitError.workdirCacheUnavailable: “GCError -1” (“Reopen it”)"},
    {"DetailsAroundDetails", error(ErrorWithDetails(ErrorWithDetails(GitError::generic(), "inner"), "outer")),
     {"Unspecified Git error.\n\ninner\n\nouter"}, "Unspecified Git error.\n\ninner\n\nouter.",
     "Quilvo.ErrorWithDetails (“outer”)"},
    {"DetailsAroundLibraryException", error(ErrorWithDetails(std::runtime_error("disk full"), "Free some space.")),
     {"disk full\n\nFree some space."}, "", "std.runtime_error (“Free some space.”)"},

    {"GitKitError", error(GCError(-3, "object not found - no match for id")), {"object not found - no match for id"},
     "object not found - no match for id.", "GCError -3"},
    {"PlainErrorWithoutText", error(PlainError("NSCocoaErrorDomain", 4)),
     {"The operation couldn’t be completed. (NSCocoaErrorDomain error 4.)"},
     "The operation couldn’t be completed. (NSCocoaErrorDomain error 4.).", "PlainError"},
    {"SilencedError", error(silencedError()), {"quilvo-silenced-error"}, "quilvo-silenced-error.", "PlainError"},
    {"LibraryException", error(std::runtime_error("boom")), {"boom"}, "boom.", "std.runtime_error"},
    {"BadAlloc", error(std::bad_alloc()), {"std::bad_alloc"}, "std::bad_alloc.", "std.bad_alloc"},
};

class ErrorTexts : public testing::TestWithParam<ErrorTextCase> {};

// The expected texts are linked: the unpunctuated one is the paragraphs joined by a blank line,
// and the user-facing one is the same after each paragraph got its final mark. A change to the
// paragraphs of an error therefore shows up in three of the four checks.
TEST_P(ErrorTexts, GiveTheCaseTextThroughEveryFunction)
{
    const ErrorTextCase& textCase = GetParam();
    const std::shared_ptr<const std::exception> error = textCase.make();
    const QString unpunctuated = textCase.paragraphs.join("\n\n");
    // Falls back to the joined paragraphs, so a row that leaves the field empty also asserts that
    // punctuating changes nothing.
    const QString userFacing = textCase.userFacing.isEmpty() ? unpunctuated : textCase.userFacing;

    EXPECT_EQ(errorTextParagraphs(*error), textCase.paragraphs);
    EXPECT_EQ(unpunctuatedErrorText(*error), unpunctuated);
    // Punctuation works per paragraph. With a wrapped GCError, the first paragraph "reference
    // 'refs/heads/x' not found" gets a full stop, while the same words at the start of the second
    // do not, because only that paragraph's end is examined.
    EXPECT_EQ(userFacingErrorText(*error), userFacing);
    EXPECT_EQ(errorLogText(*error), textCase.logText);
}

// Makes one test per row, named after it, such as
// EveryCase/ErrorTexts.GiveTheCaseTextThroughEveryFunction/IndexLocked. Row names must be unique
// and consist of letters, digits and underscores, or googletest rejects them.
INSTANTIATE_TEST_SUITE_P(EveryCase, ErrorTexts, testing::ValuesIn(errorTextCases),
                         [](const testing::TestParamInfo<ErrorTextCase>& info) { return std::string(info.param.name); });

TEST(OwnErrors, CarryTheirTextAsRecoverySuggestionOnly)
{
    const QuilvoError quilvoError = QuilvoError::failedOperation("write recovery information");
    // Comparing the whole map also proves that there is no entry under the description key.
    EXPECT_EQ(quilvoError.userInfo(),
              (QVariantMap{{NSLocalizedRecoverySuggestionErrorKey, "Failed to write recovery information."}}));
    EXPECT_EQ(quilvoError.errorDescription(), "Failed to write recovery information.");
    EXPECT_EQ(quilvoError.localizedDescription(), quilvoError.errorDescription());

    // A GitError has no description of its own: the presenter reads the suggestion.
    const GitError gitError = GitError::indexLocked();
    EXPECT_EQ(gitError.userInfo(), (QVariantMap{{NSLocalizedRecoverySuggestionErrorKey, indexLockedText}}));
    // Here the two error types part: a QuilvoError's localised description is its own text, but a
    // GitError's is something else. Code that shows only the localised description would lose the
    // GitError's message.
    EXPECT_NE(gitError.localizedDescription(), indexLockedText);
}

TEST(OwnErrors, KeepTheirCaseAcrossAClone)
{
    // The clone is held through the base class, so it must have been made as a full QuilvoError; a
    // copy of the base part alone would lose the case and its argument.
    const std::shared_ptr<const BaseError> held = QuilvoError::notImplemented("Rebasing merges").clone();
    // Gives null if the object is of another type, and the assertion after it stops the test
    // before the pointer is used.
    const auto* quilvoError = dynamic_cast<const QuilvoError*>(held.get());
    ASSERT_NE(quilvoError, nullptr);
    // Checked first because std::get throws when the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<QuilvoError::NotImplemented>(quilvoError->errorCase()));
    EXPECT_EQ(std::get<QuilvoError::NotImplemented>(quilvoError->errorCase()).featureDescription, "Rebasing merges");
}

struct TypeNameCase {
    const char* name;
    std::function<std::shared_ptr<const std::exception>()> make;
    // The name as expected in the log, with a dot where C++ writes a double colon, as in
    // std.logic_error.
    QString typeName;
    // True for the types whose name carries the program's prefix, false for the bare names and for
    // those under std.
    bool isOwn;
};

void PrintTo(const TypeNameCase& typeCase, std::ostream* out)
{
    *out << typeCase.name;
}

// PlainError counts as foreign although it lives beside the own types, and so does GCError.
// ErrorWithDetails is an own type whatever it wraps: here a GCError is inside, and the answer is
// still true.
const TypeNameCase typeNameCases[] = {
    {"QuilvoError", error(QuilvoError::generic()), "Quilvo.QuilvoError", true},
    {"GitError", error(GitError::generic()), "Quilvo.GitError", true},
    {"ErrorWithDetails", error(ErrorWithDetails(GCError(-1, "x"), "d")), "Quilvo.ErrorWithDetails", true},
    {"GitKitError", error(GCError(-1, "x")), "GCError", false},
    {"PlainError", error(silencedError()), "PlainError", false},
    {"LibraryException", error(std::logic_error("x")), "std.logic_error", false},
};

class ErrorTypeNames : public testing::TestWithParam<TypeNameCase> {};

TEST_P(ErrorTypeNames, TellTheProgramsOwnErrorsFromOthers)
{
    // Known only as std::exception from here on, so the name has to come from the object's
    // run-time type.
    const std::shared_ptr<const std::exception> error = GetParam().make();
    EXPECT_EQ(qualifiedErrorTypeName(*error), GetParam().typeName);
    EXPECT_EQ(isProgramError(*error), GetParam().isOwn);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ErrorTypeNames, testing::ValuesIn(typeNameCases),
                         [](const testing::TestParamInfo<TypeNameCase>& info) { return std::string(info.param.name); });

TEST(PunctuatedParagraphs, CompleteOnlyParagraphsWithoutAFinalMark)
{
    // The ellipsis counts as a final mark. An empty paragraph does not have one and becomes ".",
    // and a trailing blank is neither trimmed nor skipped, so the full stop comes after it. The
    // emoji is a thumb plus a skin tone, four UTF-16 units that form one character, and the full
    // stop must follow the whole of it.
    const QStringList paragraphs{"Done.", "Really?", "Stop!", "Wait…", "", "No mark", "Ends in a blank ",
                                 // A final mark with a combining accent is another character, not the mark.
                                 QString::fromUtf8("Accented .\u0301"), QString::fromUtf8("Emoji 👍🏽")};
    const QStringList expected{"Done.", "Really?", "Stop!", "Wait…", ".", "No mark.", "Ends in a blank .",
                               QString::fromUtf8("Accented .\u0301."), QString::fromUtf8("Emoji 👍🏽.")};
    // The lists are compared in full, so paragraphs may not be dropped, merged or reordered, not
    // even the empty one.
    EXPECT_EQ(punctuatedParagraphs(paragraphs), expected);
}

TEST(SilencedError, IsTheEmptyDomainWithTheSilencedDescription)
{
    const PlainError error = silencedError();
    EXPECT_EQ(error.domain(), "");
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedDescription(), "quilvo-silenced-error");
    // The details do not enter the localised description, so a wrapped silenced error still has
    // the same description as a bare one. The details appear only in the texts built by the
    // functions tested above.
    EXPECT_EQ(localizedDescriptionOf(ErrorWithDetails(error, "details")), "quilvo-silenced-error");
}

} // namespace
