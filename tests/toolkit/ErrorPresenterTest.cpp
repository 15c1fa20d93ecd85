/*
 * Checks how an error and an optional summary turn into an alert: its form, texts, buttons,
 * details and the moment its didPresent function runs. A table of cases drives one parameterised
 * test, which presents each error through a ScriptedAlertHost and compares what the host recorded.
 * The tests after it use real AlertDialog boxes where window modality, deletion, resizing or
 * button answers matter. In the table, expected texts are either written out or computed with
 * textOf from the same factory that makes the error.
 */
#include "gitkit/GCError.h"
#include "model/ErrorText.h"
#include "model/ErrorWithDetails.h"
#include "model/GitError.h"
#include "model/PlainError.h"
#include "model/QuilvoError.h"
#include "toolkit/AlertDialog.h"
#include "toolkit/CanPresentError.h"
#include "toolkit/ScriptedAlertHost.h"
#include "tests/support/QtPrinters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Stays above presenterCases, which copies it while being initialised; objects of one source file
// are initialised in the order they are defined.
const QString performAction = QStringLiteral("Couldn't perform action.");

// Modal is a plain alert without a window. Rich is expected as a critical alert that is not a
// sheet, even when the case passes a window.
enum class Form { Nothing, Sheet, Modal, Rich };

/// An error made for one case; `didPresent` is what the error's "didPresent" entry calls, where it has one.
using ErrorFactory = std::function<std::exception_ptr(const DidPresentFunction& didPresent)>;

// Being a template, it keeps the concrete error type inside the exception_ptr, so the presenter
// can still tell a GCError from a QuilvoError after rethrowing.
template <typename Error>
std::exception_ptr thrown(Error error)
{
    return std::make_exception_ptr(std::move(error));
}

// One row of the table: what goes in, then what the alert must show. An empty summary means that
// the caller passes none. For details, no value means no details at all, while an empty string
// means details that are present but blank. didPresentCalls is the total after a sheet has been
// dismissed.
struct PresenterCase {
    const char* name;
    ErrorFactory makeError;
    std::optional<QString> summary;
    bool onWindow;
    Form form;
    QString message;
    QString informative;
    std::optional<QString> details;
    QStringList buttons;
    int didPresentCalls;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const PresenterCase& c, std::ostream* os)
{
    *os << c.name;
}

// The text function takes an exception by reference, so the pointer is rethrown to get at the
// object. The pointer must not be null, and an error not derived from std::exception would pass
// through the handler.
QString textOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return userFacingErrorText(exception);
    }
}

// Wraps the function under its exact type, which is what tells a usable didPresent entry from a
// mistyped one such as the string in MistypedKeysCountAsAbsent.
const QVariant didPresentValue(const DidPresentFunction& didPresent)
{
    return QVariant::fromValue(didPresent);
}

// The wrapped error is a GCError, so the alert text gets the "Git error: " prefix although the
// outer type is the program's own. The table also calls this with an empty function where it needs
// nothing but the text.
std::exception_ptr detailsAroundGitkitError(const DidPresentFunction& didPresent)
{
    return thrown(ErrorWithDetails(GCError(-1, QStringLiteral("failed to resolve path 'a.txt'")),
                                   QStringLiteral("The file was moved."), {{didPresentKey, didPresentValue(didPresent)}}));
}

// Leaves out the didPresent entry, so its case expects no call even though a sheet is shown and
// dismissed.
std::exception_ptr detailsAroundProgramError(const DidPresentFunction&)
{
    return thrown(ErrorWithDetails(QuilvoError::unexpectedState(QStringLiteral("no HEAD")), QStringLiteral("Try again")));
}

// Carries all four presentation entries, so one case can check the summary under the title, the
// renamed button, the disclosed error text and the callback together.
std::exception_ptr richRestore(const DidPresentFunction& didPresent)
{
    return thrown(ErrorWithDetails(QuilvoError::failedOperation(QStringLiteral("write the working directory")),
                                   QStringLiteral("Your changes are kept in the recovery journal."),
                                   {{useQuilvoRichPresentationKey, true},
                                    {summaryKey, QStringLiteral("Restore the previous state to continue.")},
                                    {defaultButtonTitleKey, QStringLiteral("Restore")},
                                    {didPresentKey, didPresentValue(didPresent)}}));
}

// Each row follows the field order of PresenterCase. Without a summary the error's own text
// becomes the title: a GCError then leaves the informative text empty, while the QuilvoError row
// expects the same sentence in both places. Plain alerts call didPresent only after a sheet, so
// detailsAroundGitkitError expects 1 call on a window and 0 without one.
const std::vector<PresenterCase> presenterCases = {
    {"SilencedErrorShowsNothingWhateverItAsks",
     [](const DidPresentFunction& didPresent) {
         // The silenced description outranks everything else: the rich flag, the summary entry and
         // the caller's summary are ignored, and didPresent is not called because nothing was
         // presented.
         return thrown(PlainError(QString(), 0,
                                  {{NSLocalizedDescriptionKey, silencedErrorDescription},
                                   {useQuilvoRichPresentationKey, true},
                                   {summaryKey, QStringLiteral("Never shown.")},
                                   {didPresentKey, didPresentValue(didPresent)}}));
     },
     performAction, true, Form::Nothing, {}, {}, {}, {}, 0},
    {"PlainSilencedError", [](const DidPresentFunction&) { return thrown(silencedError()); }, performAction, false,
     Form::Nothing, {}, {}, {}, {}, 0},
    {"GitkitErrorOnAWindow",
     [](const DidPresentFunction&) { return thrown(GCError(-3, QStringLiteral("reference 'refs/heads/topic' not found"))); },
     performAction, true, Form::Sheet, performAction, QStringLiteral("Git error: reference 'refs/heads/topic' not found."),
     {}, {QStringLiteral("OK")}, 0},
    {"PassthroughTextShownExactly",
     [](const DidPresentFunction&) {
         // The marker is cut off and the rest is shown untouched, without an added prefix or full
         // stop. Compare the GCError row above, where "not found" becomes "Git error: ... not
         // found." with both.
         return thrown(QuilvoError::informative(QStringLiteral("quilvo-passthrough: The remote hung up")));
     },
     QStringLiteral("Couldn't fetch."), false, Form::Modal, QStringLiteral("Couldn't fetch."),
     QStringLiteral("The remote hung up"), {}, {QStringLiteral("OK")}, 0},
    {"ProgramErrorWithoutPrefix",
     [](const DidPresentFunction&) {
         // The factory supplies the wording around the argument: "write recovery information"
         // becomes "Failed to write recovery information.", and a program error gets no "Git
         // error: " prefix.
         return thrown(QuilvoError::failedOperation(QStringLiteral("write recovery information")));
     },
     performAction, true, Form::Sheet, performAction, QStringLiteral("Failed to write recovery information."), {},
     {QStringLiteral("OK")}, 0},
    {"GitErrorIsTheProgramsOwn", [](const DidPresentFunction&) { return thrown(GitError::indexLocked()); },
     QStringLiteral("Couldn't commit."), true, Form::Sheet, QStringLiteral("Couldn't commit."),
     QStringLiteral("Can't write to the repository: its index is locked.\n\nIf you're certain no other process is "
                    "currently writing to the repository, unlock it by deleting its .git/index.lock file."),
     {}, {QStringLiteral("OK")}, 0},
    {"DetailsAroundGitkitErrorGetThePrefix", detailsAroundGitkitError, performAction, true, Form::Sheet,
     performAction, QStringLiteral("Git error: ") + textOf(detailsAroundGitkitError({})), {}, {QStringLiteral("OK")}, 1},
    {"DetailsAroundProgramErrorGetNoPrefix", detailsAroundProgramError, performAction, true, Form::Sheet, performAction,
     textOf(detailsAroundProgramError({})), {}, {QStringLiteral("OK")}, 0},
    {"ForeignExceptionGetsThePrefix",
     [](const DidPresentFunction&) { return thrown(std::runtime_error("No space left on device")); }, performAction,
     false, Form::Modal, performAction, QStringLiteral("Git error: No space left on device."), {},
     {QStringLiteral("OK")}, 0},
    {"OutsideErrorWithoutTextShowsNothingUnderTheSummary",
     [](const DidPresentFunction&) { return thrown(GCError(-1, QString())); }, performAction, true, Form::Sheet,
     performAction, QString(), {}, {QStringLiteral("OK")}, 0},
    {"WithoutSummaryTheErrorSpeaksForItself",
     [](const DidPresentFunction&) { return thrown(GCError(-1, QStringLiteral("object not found - no match for id"))); },
     std::nullopt, false, Form::Modal, QStringLiteral("object not found - no match for id"), QString(), {},
     {QStringLiteral("OK")}, 0},
    {"WithoutSummaryAProgramErrorShowsItsText",
     [](const DidPresentFunction&) { return thrown(QuilvoError::notImplemented(QStringLiteral("Pushing tags"))); },
     std::nullopt, true, Form::Sheet, QStringLiteral("Pushing tags is not currently supported."),
     QStringLiteral("Pushing tags is not currently supported."), {}, {QStringLiteral("OK")}, 0},
    {"ApplicationModalAlertNeverCallsDidPresent", detailsAroundGitkitError, performAction, false, Form::Modal,
     performAction, QStringLiteral("Git error: ") + textOf(detailsAroundGitkitError({})), {}, {QStringLiteral("OK")}, 0},
    {"MistypedKeysCountAsAbsent",
     [](const DidPresentFunction&) {
         // The flag is the string "true", not a boolean, so the alert stays a plain sheet. The
         // didPresent entry is a string as well, so dismissing the sheet calls nothing.
         return thrown(PlainError(QStringLiteral("Quilvo"), 2,
                                  {{NSLocalizedDescriptionKey, QStringLiteral("Push refused.")},
                                   {useQuilvoRichPresentationKey, QStringLiteral("true")},
                                   {didPresentKey, QStringLiteral("not a function")}}));
     },
     std::nullopt, true, Form::Sheet, QStringLiteral("Push refused."), QString(), {}, {QStringLiteral("OK")}, 0},
    {"RichWithSummaryKeyAndNoSuggestion",
     [](const DidPresentFunction& didPresent) {
         // With no summary from the caller, the description takes the title and the summary entry
         // goes below it. Nothing is left to disclose, so details has no value. A rich alert calls
         // didPresent even without a window, unlike a plain modal one.
         return thrown(PlainError(QStringLiteral("Quilvo"), 3,
                                  {{NSLocalizedDescriptionKey, QStringLiteral("The rewrite stopped halfway.")},
                                   {useQuilvoRichPresentationKey, true},
                                   {summaryKey, QStringLiteral("Restore the previous state to continue.")},
                                   {didPresentKey, didPresentValue(didPresent)}}));
     },
     std::nullopt, false, Form::Rich, QStringLiteral("The rewrite stopped halfway."),
     QStringLiteral("Restore the previous state to continue."), std::nullopt, {QStringLiteral("OK")}, 1},
    {"RichWithoutSummaryKeyShowsTheSuggestion",
     [](const DidPresentFunction&) {
         // Without a summary entry, the recovery suggestion fills the informative text instead.
         return thrown(PlainError(QStringLiteral("Quilvo"), 4,
                                  {{NSLocalizedDescriptionKey, QStringLiteral("Rewrite failed.")},
                                   {NSLocalizedRecoverySuggestionErrorKey, QStringLiteral("Nothing was changed.")},
                                   {useQuilvoRichPresentationKey, true}}));
     },
     std::nullopt, false, Form::Rich, QStringLiteral("Rewrite failed."), QStringLiteral("Nothing was changed."),
     std::nullopt, {QStringLiteral("OK")}, 0},
    {"RichWithSummaryKeyAndArgumentDisclosesTheText", richRestore, performAction, true, Form::Rich, performAction,
     QStringLiteral("Restore the previous state to continue."), textOf(richRestore({})), {QStringLiteral("Restore")}, 1},
    {"RichDisclosesEvenAnEmptyText",
     [](const DidPresentFunction&) {
         // The caller's summary takes the title, which moves the error's text into the details.
         // That text is empty here, yet the details must still hold a value, so the expected entry
         // is QString() and not {}.
         return thrown(ErrorWithDetails(GCError(-1, QString()), QString(),
                                        {{useQuilvoRichPresentationKey, true}, {summaryKey, QStringLiteral("Retry.")}}));
     },
     performAction, false, Form::Rich, performAction, QStringLiteral("Retry."), QString(), {QStringLiteral("OK")}, 0},
};

// Holds no state of its own; each test builds its host and window afresh, so the cases can't
// affect one another.
class ErrorPresentation : public testing::TestWithParam<PresenterCase> {};

}  // namespace

TEST_P(ErrorPresentation, ShowsWhatTheErrorAndSummaryCallFor)
{
    const PresenterCase& c = GetParam();
    ScriptedAlertHost host;
    // Must be in place before presentError, so that the alert is recorded by the host instead of
    // opening a box that waits for a click.
    AlertHost::Replacement replacement(host);
    QWidget window;
    int didPresentCalls = 0;

    CanPresentError::presentError(c.makeError([&] { ++didPresentCalls; }), c.summary, c.onWindow ? &window : nullptr);

    // A silenced error leaves the host's list empty, so the checks below, which read its first
    // entry, have to be skipped.
    if (c.form == Form::Nothing) {
        EXPECT_TRUE(host.shown().isEmpty());
        EXPECT_EQ(didPresentCalls, 0);
        return;
    }
    ASSERT_EQ(host.shown().size(), 1);
    const ScriptedAlertHost::Shown& shown = host.shown().front();
    // False for Rich as well as Modal, which is how the table's rich case with a window shows that
    // rich alerts are not attached to it.
    EXPECT_EQ(shown.isSheet, c.form == Form::Sheet);
    if (c.form == Form::Sheet) {
        EXPECT_EQ(shown.window, &window);
        // Presenting a sheet returns while it is still open, so the callback count is read twice:
        // 0 here, and the case's total after finishSheet.
        EXPECT_EQ(didPresentCalls, 0) << "called before the sheet was dismissed";
        host.finishSheet();
    }
    EXPECT_EQ(shown.alert.style, c.form == Form::Rich ? Alert::Style::Critical : Alert::Style::Warning);
    EXPECT_EQ(shown.alert.messageText, c.message);
    EXPECT_EQ(shown.alert.informativeText, c.informative);
    EXPECT_EQ(shown.alert.details, c.details);
    EXPECT_EQ(shown.alert.shownButtonTitles(), c.buttons);
    EXPECT_EQ(didPresentCalls, c.didPresentCalls);
}

// The case name becomes part of the test name, so each must be unique and contain nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ErrorPresentation, testing::ValuesIn(presenterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorPresenter, WindowModalBoxAppearsOnTheGivenWindow)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    // The sheet needs a parent that is really on screen, so the test waits for the window system
    // before presenting.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int didPresentCalls = 0;

    CanPresentError::presentError(detailsAroundGitkitError([&] { ++didPresentCalls; }), performAction, &window);

    const QList<AlertDialog*> dialogs = window.findChildren<AlertDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    AlertDialog* dialog = dialogs.front();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->alert().messageText, performAction);
    EXPECT_EQ(didPresentCalls, 0);

    // A guarded pointer turns null when the dialog is deleted, so it can be checked afterwards
    // where the raw pointer would dangle.
    const QPointer<AlertDialog> watched(dialog);
    dialog->buttons().front()->click();
    EXPECT_EQ(didPresentCalls, 1);
    QTest::qWait(0);
    // Ordinary event processing may leave deferred deletions pending when no event loop is
    // running, so they are delivered explicitly before the check that the closed dialog is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

TEST(ErrorPresenter, AFailingDidPresentNeverEscapesTheSheetsEnd)
{
    // The sheet ends from the event loop, where nothing may be thrown.
    ScriptedAlertHost host;
    AlertHost::Replacement replacement(host);
    QWidget window;
    CanPresentError::presentError(
        detailsAroundGitkitError([] { throw QuilvoError::failedOperation(QStringLiteral("restore")); }),
        performAction, &window);
    // Confirms that the sheet is still open, so the callback's exception can only arise inside
    // finishSheet, where the next line looks for it.
    ASSERT_EQ(host.openSheetCount(), 1);
    EXPECT_NO_THROW(host.finishSheet());
}

TEST(ErrorPresenter, WithoutAWindowTheAlertIsApplicationModal)
{
    Qt::WindowModality modality = Qt::NonModal;
    QString message;
    // Queued before presentError, because that call blocks in the dialog's own event loop. The
    // timer fires inside that loop, notes what it sees and clicks the button, which lets the call
    // return.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        modality = dialog->windowModality();
        message = dialog->alert().messageText;
        dialog->buttons().front()->click();
    });
    CanPresentError::presentError(GCError(-1, QStringLiteral("bad object")), performAction);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_EQ(message, performAction);
}

TEST(AlertDialog, OpeningAndClosingTheDetailsRestoresTheSize)
{
    Alert alert;
    alert.messageText = performAction;
    alert.informativeText = QStringLiteral("Restore the previous state to continue.");
    alert.details = QStringLiteral("Failed to write the working directory.\n\nYour changes are kept.");
    AlertDialog dialog(alert);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_NE(dialog.detailsDisclosure(), nullptr);
    EXPECT_EQ(dialog.detailsField()->text(), *alert.details);
    EXPECT_FALSE(dialog.detailsField()->isVisible());
    // Taken only once the dialog is exposed, when its layout has settled; the size after closing
    // the details must equal it exactly.
    const QSize closed = dialog.size();

    dialog.detailsDisclosure()->click();
    // Lets the pending layout work run, so that visibility and height reflect the click.
    QApplication::processEvents();
    EXPECT_TRUE(dialog.detailsField()->isVisible());
    EXPECT_GE(dialog.height(), closed.height() + dialog.detailsField()->height());

    dialog.detailsDisclosure()->click();
    QApplication::processEvents();
    EXPECT_FALSE(dialog.detailsField()->isVisible());
    EXPECT_EQ(dialog.size(), closed);
}

TEST(AlertDialog, ButtonsAnswerInOrderAndEscapeOnlyCancels)
{
    Alert alert;
    alert.messageText = QStringLiteral("Abort the rewrite?");
    alert.buttonTitles = {QStringLiteral("Abort"), QStringLiteral("Cancel")};
    AlertDialog dialog(alert);
    int response = -1;
    // Starting from -1, response shows both whether the dialog finished and with which answer.
    QObject::connect(&dialog, &QDialog::finished, [&](int result) { response = result; });
    dialog.buttons()[1]->click();
    EXPECT_EQ(response, Alert::firstButtonResponse + 1);

    // Cleared so that the answer of the earlier click can't pass for the answer of reject, which
    // is what QDialog calls on Escape. With a Cancel button, both must give the second button's
    // response.
    response = -1;
    dialog.reject();
    EXPECT_EQ(response, Alert::firstButtonResponse + 1);

    Alert informative;
    informative.messageText = QStringLiteral("Done.");
    // No button titles are set, so the box has just its default button. Escape then has nothing to
    // cancel, and reject must leave the dialog unfinished.
    AlertDialog onlyOK(informative);
    bool finished = false;
    QObject::connect(&onlyOK, &QDialog::finished, [&] { finished = true; });
    onlyOK.reject();
    EXPECT_FALSE(finished);
}
