/*
 * Checks the userInfo map that ErrorWithDetails builds around a wrapped error. Each test wraps a
 * QuilvoError, GCError or PlainError, adds a details text and sometimes a map of extra entries,
 * then reads the result back by key. The wrapped error's entries win over the extras, while the
 * recovery suggestion is composed anew from the wrapped text and the details.
 */
#include "gitkit/GCError.h"
#include "model/ErrorText.h"
#include "model/ErrorWithDetails.h"
#include "model/PlainError.h"
#include "model/QuilvoError.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QString recoverySuggestion(const BaseError& error)
{
    return error.userInfo().value(NSLocalizedRecoverySuggestionErrorKey).toString();
}

TEST(ErrorWithDetailsUserInfo, JoinsTheWrappedTextAndTheDetails)
{
    const ErrorWithDetails error(QuilvoError::informative("  The rewrite stopped \n"), "Undo it first.");
    EXPECT_EQ(recoverySuggestion(error), "The rewrite stopped\n\nUndo it first.");
}

TEST(ErrorWithDetailsUserInfo, UsesTheWrappedDescriptionWhenThereIsNoSuggestion)
{
    // This error has only a message, so that message serves twice: unchanged as the description,
    // and as the first half of the composed suggestion.
    const ErrorWithDetails error(GCError(-1, "failed to lock"), "Try again.");
    const QVariantMap userInfo = error.userInfo();
    EXPECT_EQ(userInfo.value(NSLocalizedDescriptionKey), "failed to lock");
    EXPECT_EQ(recoverySuggestion(error), "failed to lock\n\nTry again.");
}

TEST(ErrorWithDetailsUserInfo, HasTheDetailsAloneWhenTheWrappedTextIsBlank)
{
    // A null string and one of pure whitespace must both count as no text, or the suggestion would
    // start with a stray blank line.
    for (const QString& blank : {QString(), QStringLiteral(" \n\t ")}) {
        const ErrorWithDetails error(PlainError("d", 1, {{NSLocalizedRecoverySuggestionErrorKey, blank}}), "Details.");
        EXPECT_EQ(recoverySuggestion(error), "Details.") << blank.toStdString();
    }
}

TEST(ErrorWithDetailsUserInfo, ExtraEntriesNeverReplaceExistingOnes)
{
    // The plain "summary" key has to equal summaryKey, since the expected map below finds the
    // wrapped value under that constant.
    const PlainError wrapped("d", 1,
                             {{NSLocalizedDescriptionKey, "wrapped description"}, {"summary", "wrapped summary"}});
    const ErrorWithDetails error(wrapped, "Details.",
                                 {{NSLocalizedRecoverySuggestionErrorKey, "extra suggestion"},
                                  {NSLocalizedDescriptionKey, "extra description"},
                                  {summaryKey, "extra summary"},
                                  {defaultButtonTitleKey, "Restore"},
                                  {useQuilvoRichPresentationKey, true}});
    // Comparing the whole map also catches entries that should not be there. Of the five extras,
    // only the button title and the presentation flag have free keys and get in.
    const QVariantMap expected{{NSLocalizedDescriptionKey, "wrapped description"},
                               {NSLocalizedRecoverySuggestionErrorKey, "wrapped description\n\nDetails."},
                               {summaryKey, "wrapped summary"},
                               {defaultButtonTitleKey, "Restore"},
                               {useQuilvoRichPresentationKey, true}};
    EXPECT_EQ(error.userInfo(), expected);
}

TEST(ErrorWithDetailsUserInfo, CarriesADidPresentFunction)
{
    int calls = 0;
    const ErrorWithDetails error(QuilvoError::generic(), "Details.",
                                 {{didPresentKey, QVariant::fromValue(DidPresentFunction([&calls] { ++calls; }))}});
    const QVariant didPresent = error.userInfo().value(didPresentKey);
    // QVariant::value gives a default-constructed function when the conversion fails, so this must
    // stop the test before the call below.
    ASSERT_TRUE(didPresent.canConvert<DidPresentFunction>());
    didPresent.value<DidPresentFunction>()();
    EXPECT_EQ(calls, 1);
}

TEST(ErrorWithDetailsUserInfo, ReportsItsOwnDomainAndCode)
{
    const GCError wrapped(-3, "not found");
    const ErrorWithDetails error(wrapped, "Details.");
    EXPECT_NE(error.domain(), wrapped.domain());
    EXPECT_NE(error.code(), wrapped.code());
    // The wrapped error keeps its own type, so the presenter can look through the wrapper.
    EXPECT_FALSE(isProgramError(*error.wrappedError()));
    EXPECT_EQ(error.wrappedError()->code(), -3);
}

} // namespace
