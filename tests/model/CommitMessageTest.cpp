/*
 * Checks both directions of commit message handling: splitCommitMessage cuts a message at its
 * first run of newline characters into a summary and an optional body, and joinCommitMessage trims
 * the two parts and puts one blank line between them. Both are table driven, with named rows
 * feeding a parameterised test. The last test passes the result of a split on to the join.
 */
#include "model/CommitMessage.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct SplitCase {
    const char* name;
    QString message;
    QString summary;
    std::optional<QString> body;
};

// googletest finds this overload by argument-dependent lookup; without it, a failing row would be
// printed as raw bytes.
void PrintTo(const SplitCase& splitCase, std::ostream* stream)
{
    *stream << splitCase.name;
}

// Reads up to the terminating zero, so a literal with U+0000 inside would be cut short there.
QString text(const char16_t* characters)
{
    return QString::fromUtf16(characters);
}

class SplitCommitMessageTest : public testing::TestWithParam<SplitCase> { };

TEST_P(SplitCommitMessageTest, SplitsAtTheFirstRunOfNewlines)
{
    const SplitCommitMessage split = splitCommitMessage(GetParam().message);
    EXPECT_EQ(split.summary, GetParam().summary);
    // Comparing optionals keeps a missing body apart from an empty one: std::nullopt does not
    // equal QString("").
    EXPECT_EQ(split.body, GetParam().body);
}

// The cut takes the whole run, so "Title\n\nText\n" gives "Title" and "Text\n", while a run with
// nothing after it gives no body. Spaces are not newlines and stay on both sides.
INSTANTIATE_TEST_SUITE_P(Messages, SplitCommitMessageTest,
    testing::Values(
        SplitCase{"OneLine", "Title", "Title", std::nullopt},
        SplitCase{"OneLineWithNewlines", "Title\n\n\n", "Title", std::nullopt},
        SplitCase{"TitleBlankLineBody", "Title\n\nText\n", "Title", QString("Text\n")},
        SplitCase{"CarriageReturnLineFeed", "Title\r\nSecond", "Title", QString("Second")},
        SplitCase{"CarriageReturnsLineFeeds", "Title\r\n\r\nSecond\r\n", "Title", QString("Second\r\n")},
        SplitCase{"LineTabulation", text(u"Title\u000BSecond"), "Title", QString("Second")},
        SplitCase{"FormFeed", text(u"Title\u000CSecond"), "Title", QString("Second")},
        SplitCase{"LoneCarriageReturn", "Title\rSecond", "Title", QString("Second")},
        SplitCase{"NextLine", text(u"Title\u0085Second"), "Title", QString("Second")},
        SplitCase{"LineSeparator", text(u"Title\u2028Second"), "Title", QString("Second")},
        SplitCase{"ParagraphSeparator", text(u"Title\u2029Second"), "Title", QString("Second")},
        SplitCase{"AllSevenNewlinesInARun", text(u"Title\n\u000B\u000C\r\u0085\u2028\u2029Second"), "Title",
            QString("Second")},
        SplitCase{"LeadingNewline", "\nText after", "", QString("Text after")},
        SplitCase{"Empty", "", "", std::nullopt},
        SplitCase{"SpacesStay", "  Title  \n  Body  \n", "  Title  ", QString("  Body  \n")},
        SplitCase{"NewlinesInsideBodyStay", "Title\n\nOne\n\nTwo", "Title", QString("One\n\nTwo")},
        SplitCase{"AccentAfterNewlineStaysInBody", text(u"Title\n\u0301x"), "Title", text(u"\u0301x")}),
    [](const auto& info) { return std::string(info.param.name); });

struct JoinCase {
    const char* name;
    QString summary;
    // std::nullopt and a body of nothing but white space both yield the summary alone, without a
    // separator.
    std::optional<QString> body;
    QString message;
};

void PrintTo(const JoinCase& joinCase, std::ostream* stream)
{
    *stream << joinCase.name;
}

class JoinCommitMessageTest : public testing::TestWithParam<JoinCase> { };

TEST_P(JoinCommitMessageTest, TrimsBothPartsAndJoinsThemWithOneBlankLine)
{
    EXPECT_EQ(joinCommitMessage(GetParam().summary, GetParam().body), GetParam().message);
}

// Only the outer white space goes: "\n\nText\n\n" becomes "Text" before joining. An empty summary
// still gets the separator, hence "\n\nText".
INSTANTIATE_TEST_SUITE_P(Messages, JoinCommitMessageTest,
    testing::Values(
        JoinCase{"SummaryAlone", "Title", std::nullopt, "Title"},
        JoinCase{"SummaryTrimmed", "  Title \t", std::nullopt, "Title"},
        JoinCase{"WhiteSpaceBodyIsNoBody", "Title", QString(" \n\t\r\n "), "Title"},
        JoinCase{"EmptyBodyIsNoBody", "Title", QString(""), "Title"},
        JoinCase{"BodyTrimmedAfterOneBlankLine", "Title", QString("\n\nText\n\n"), "Title\n\nText"},
        JoinCase{"UnicodeSpacesAndNewlinesTrimmed", text(u"\u00A0\u3000Title\u2029"),
            text(u"\u0085\u2028Text\u000B\u000C\u2003"), "Title\n\nText"},
        JoinCase{"NewlinesInsideStay", "Title", QString("One\n\nTwo"), "Title\n\nOne\n\nTwo"},
        JoinCase{"EmptySummaryWithBody", "", QString("Text"), "\n\nText"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommitMessageRoundTrip, SplittingAndJoiningNormalisesTheGap)
{
    // The split swallows three newlines but leaves the body's trailing spaces; the join trims
    // those and writes exactly two newlines.
    const SplitCommitMessage split = splitCommitMessage("Title\n\n\nSecond line  ");
    EXPECT_EQ(joinCommitMessage(split.summary, split.body), "Title\n\nSecond line");
}

}
