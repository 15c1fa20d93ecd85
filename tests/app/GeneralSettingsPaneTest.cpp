/*
 * Tests the general settings pane: update radios, usage data checkbox, terminal list and the
 * command line link. Each test works through GeneralPane, which gives the pane temporary settings,
 * its own notification center and a private folder tree, so the user's real settings and links
 * stay untouched. Values flow both ways: tests store settings and look at the controls, or click
 * controls and read the settings back. A visible pane reads again when a notification is posted,
 * while a hidden one waits until it is shown. What a test stores before its first call to pane()
 * is there when the pane is built.
 */
#include "app/GeneralSettingsViewController.h"

#include "runtime/PlatformNotifications.h"
#include "runtime/UserDefaults.h"
#include "usage/Telemetry.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/UserActionRecorder.h"
#include "toolkit/ScriptedAlertHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// A pane over its own settings, a bin folder for the link and a search path holding only the given terminals.
class GeneralPane {
public:
    explicit GeneralPane(const QStringList& installedTerminals = {})
    {
        // QFile does not create missing folders, so this one must exist before the stubs are
        // written.
        QDir(root.path()).mkpath(QStringLiteral("path"));
        for (const QString& program : installedTerminals) {
            QFile stub(root.filePath(QStringLiteral("path/") + program));
            stub.open(QIODevice::WriteOnly);
            stub.write("#!/bin/sh\n");
            // The executable permission is what lets the stub count as an installed program on the
            // search path.
            stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner);
        }
        QFile tool(root.filePath(QStringLiteral("quilvo-program")));
        // Opening for writing creates an empty file, which gives the command line link something
        // to point to.
        tool.open(QIODevice::WriteOnly);
    }

    // Builds the pane on the first call and returns the same one afterwards. A test that needs
    // stored values at construction must write them before calling this; later changes reach the
    // pane through a refresh.
    GeneralSettingsViewController& pane()
    {
        if (!m_pane) {
            m_pane = std::make_unique<GeneralSettingsViewController>(
                center, defaults.settings, userDefaults,
                ExternalToolController(QStringList{root.filePath(QStringLiteral("path"))}),
                CLIToolController(root.filePath(QStringLiteral("quilvo-program")), linkPath()));
        }
        return *m_pane;
    }
    // The fixture does not create the bin folder, so a first install also shows that the missing
    // folder is made.
    QString linkPath() const { return root.filePath(QStringLiteral("bin/quilvo")); }

    QTemporaryDir root;
    TemporaryDefaults defaults;
    std::shared_ptr<UserDefaults> userDefaults = UserDefaults::makeTemporary();
    std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();

private:
    // Declared last and so destroyed first, while the folder, settings and notification center it
    // was built from still exist.
    std::unique_ptr<GeneralSettingsViewController> m_pane;
};

enum class Radio { install, notify, dontCheck };

// Maps a test's choice to the pane's control, so the parameter tables need no pane. The null after
// the switch is reached only by a value outside the enum.
QRadioButton* radio(GeneralSettingsViewController& pane, Radio which)
{
    switch (which) {
    case Radio::install:
        return pane.automaticallyInstallUpdatesRadio();
    case Radio::notify:
        return pane.notifyOfUpdatesRadio();
    case Radio::dontCheck:
        return pane.dontCheckForUpdatesRadio();
    }
    return nullptr;
}

struct UpdateCase {
    const char* name;
    // No value means the key is not written at all, which is a different case from a stored false.
    std::optional<bool> checks;
    std::optional<bool> installs;
    Radio shown;
};

class UpdateRadiosShowTest : public testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateRadiosShowTest, TheTwoKeysTurnOnOneRadio)
{
    GeneralPane fixture;
    if (GetParam().checks)
        fixture.defaults.settings.setValue(automaticUpdateChecksKey, *GetParam().checks);
    if (GetParam().installs)
        fixture.defaults.settings.setValue(automaticUpdateInstallKey, *GetParam().installs);
    EXPECT_TRUE(radio(fixture.pane(), GetParam().shown)->isChecked());
}

// The checks key decides first: with false stored there, a true install key still shows the radio
// for not checking. Only with checks on does the install key choose between installing and
// notifying.
INSTANTIATE_TEST_SUITE_P(
    Keys, UpdateRadiosShowTest,
    testing::Values(UpdateCase{"NothingStored", std::nullopt, std::nullopt, Radio::dontCheck},
                    UpdateCase{"ChecksAndInstalls", true, true, Radio::install},
                    UpdateCase{"ChecksOnly", true, false, Radio::notify},
                    UpdateCase{"NoChecksWinsOverInstall", false, true, Radio::dontCheck},
                    UpdateCase{"NoChecksNoInstall", false, false, Radio::dontCheck}),
    [](const auto& info) { return std::string(info.param.name); });

struct RadioWriteCase {
    const char* name;
    Radio chosen;
    bool checks;
    bool installs;
};

class UpdateRadiosWriteTest : public testing::TestWithParam<RadioWriteCase> {};

TEST_P(UpdateRadiosWriteTest, ChoosingARadioWritesBothKeys)
{
    GeneralPane fixture;
    // Both keys start at the opposite of the expected result, so each one must really be written.
    // For the notify case they go from false and true to true and false. The starting values also
    // show another radio, so the click is a real change.
    fixture.defaults.settings.setValue(automaticUpdateChecksKey, !GetParam().checks);
    fixture.defaults.settings.setValue(automaticUpdateInstallKey, !GetParam().installs);
    fixture.pane().show();
    radio(fixture.pane(), GetParam().chosen)->click();
    EXPECT_EQ(fixture.defaults.settings.value(automaticUpdateChecksKey).toBool(), GetParam().checks);
    EXPECT_EQ(fixture.defaults.settings.value(automaticUpdateInstallKey).toBool(), GetParam().installs);
    EXPECT_TRUE(radio(fixture.pane(), GetParam().chosen)->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Radios, UpdateRadiosWriteTest,
                         testing::Values(RadioWriteCase{"Install", Radio::install, true, true},
                                         RadioWriteCase{"Notify", Radio::notify, true, false},
                                         RadioWriteCase{"DontCheck", Radio::dontCheck, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GeneralSettingsPaneTest, RefreshesOnSettingsChangesOnlyWhileVisible)
{
    GeneralPane fixture;
    GeneralSettingsViewController& pane = fixture.pane();
    // Stored after the pane was built, so its radios still show the empty settings.
    fixture.defaults.settings.setValue(automaticUpdateChecksKey, true);
    fixture.center->post(NSUserDefaultsDidChangeNotification, {});
    fixture.center->post(NSApplicationDidBecomeActiveNotification, {});
    const int hiddenCount = pane.refreshCount();
    // Had either notification been obeyed while hidden, the notify radio would be on by now.
    EXPECT_TRUE(pane.dontCheckForUpdatesRadio()->isChecked());

    pane.show();
    // Showing the pane is enough to catch up with what changed while it was hidden.
    EXPECT_TRUE(pane.notifyOfUpdatesRadio()->isChecked());
    EXPECT_GT(pane.refreshCount(), hiddenCount);
    fixture.defaults.settings.setValue(automaticUpdateInstallKey, true);
    fixture.center->post(NSUserDefaultsDidChangeNotification, {});
    EXPECT_TRUE(pane.automaticallyInstallUpdatesRadio()->isChecked());
    // Changed in the defaults object without posting the settings notification, so it is the
    // activation notice that brings it into the checkbox.
    fixture.userDefaults->setSendProfileInfo(true);
    fixture.center->post(NSApplicationDidBecomeActiveNotification, {});
    EXPECT_TRUE(pane.enableTelemetryButton()->isChecked());

    pane.hide();
    // Taken after hiding, so that a refresh caused by hiding itself would not count against the
    // pane.
    const int countWhenHidden = pane.refreshCount();
    fixture.center->post(NSUserDefaultsDidChangeNotification, {});
    EXPECT_EQ(pane.refreshCount(), countWhenHidden);
}

// The checkbox is the updater's profile key in the defaults object, and the analytics client obeys it at once.
TEST(GeneralSettingsPaneTest, UsageDataCheckboxTurnsTheAnalyticsOnAndOff)
{
    GeneralPane fixture;
    Usage::startTelemetry(fixture.userDefaults, fixture.center, {});
    ASSERT_TRUE(Usage::telemetryConfiguration());
    // Nothing has been agreed to yet, so the analytics start out disabled.
    EXPECT_TRUE(Usage::telemetryConfiguration()->analyticsDisabled);
    fixture.pane().show();
    EXPECT_FALSE(fixture.pane().enableTelemetryButton()->isChecked());

    fixture.pane().enableTelemetryButton()->click();
    EXPECT_TRUE(fixture.userDefaults->sendProfileInfo());
    // The click must write the profile key alone; the beta consent is a separate key and stays
    // absent.
    EXPECT_FALSE(fixture.userDefaults->contains(UserDefaults::consentsToBetaTelemetryKey));
    EXPECT_FALSE(Usage::telemetryConfiguration()->analyticsDisabled);

    fixture.pane().enableTelemetryButton()->click();
    EXPECT_FALSE(fixture.userDefaults->sendProfileInfo());
    EXPECT_TRUE(Usage::telemetryConfiguration()->analyticsDisabled);
    // Telemetry is shared by the whole process, so it is stopped here to keep it from running on
    // into later tests.
    Usage::stopTelemetry();
}

// The consent given elsewhere (the updater's own question, another window) shows in the checkbox.
TEST(GeneralSettingsPaneTest, UsageDataCheckboxShowsTheProfileKey)
{
    GeneralPane fixture;
    fixture.userDefaults->setSendProfileInfo(true);
    fixture.pane().show();
    EXPECT_TRUE(fixture.pane().enableTelemetryButton()->isChecked());
    // A refused beta consent must not clear the checkbox, which follows the profile key; the
    // notification makes the pane read again.
    fixture.userDefaults->setConsentsToBetaTelemetry(false);
    fixture.center->post(NSUserDefaultsDidChangeNotification, {});
    EXPECT_TRUE(fixture.pane().enableTelemetryButton()->isChecked());
}

TEST(GeneralSettingsPaneTest, UnknownStoredTerminalIsListedLastAndSelectedMissingOnesDisabled)
{
    // Both programs are on the search path, but only kitty is among the known terminals. The
    // stored tilix therefore needs an extra entry, which makes the count one more than the known
    // list.
    GeneralPane fixture({QStringLiteral("kitty"), QStringLiteral("tilix")});
    setTerminalApplicationIdentifier(fixture.defaults.settings, QStringLiteral("tilix"));
    const QComboBox& list = *fixture.pane().terminalApplicationList();
    const auto& known = ExternalToolController::knownTerminalApps();
    ASSERT_EQ(list.count(), known.size() + 1);
    EXPECT_EQ(list.itemData(list.count() - 1).toString(), "tilix");
    EXPECT_EQ(list.currentIndex(), list.count() - 1);
    const auto* model = qobject_cast<const QStandardItemModel*>(list.model());
    // Known terminals stay listed when they are missing and are only disabled, so list positions
    // match the known list.
    for (int index = 0; index < known.size(); ++index)
        EXPECT_EQ(model->item(index)->isEnabled(), known[index].program == "kitty") << known[index].program.toStdString();
    EXPECT_TRUE(model->item(list.count() - 1)->isEnabled());
}

TEST(GeneralSettingsPaneTest, NoStoredTerminalSelectsTheSystemTerminalAndAChoiceIsStored)
{
    GeneralPane fixture({QStringLiteral("konsole")});
    QComboBox& list = *fixture.pane().terminalApplicationList();
    EXPECT_EQ(list.count(), ExternalToolController::knownTerminalApps().size());
    // With nothing stored, the system terminal is chosen even though konsole is the only program
    // installed here.
    EXPECT_EQ(list.currentData().toString(), "x-terminal-emulator");
    // Items are found by identifier, which can differ from the program name: konsole is listed as
    // org.kde.konsole, and that is what gets stored.
    list.setCurrentIndex(list.findData(QStringLiteral("org.kde.konsole")));
    fixture.pane().setTerminalApplicationSetting();
    EXPECT_EQ(fixture.defaults.settings.value(terminalApplicationKey).toString(), "org.kde.konsole");
    // Index -1 means no current item; the setting then reads back empty instead of keeping the
    // earlier choice.
    list.setCurrentIndex(-1);
    fixture.pane().setTerminalApplicationSetting();
    EXPECT_EQ(fixture.defaults.settings.value(terminalApplicationKey).toString(), "");
}

TEST(GeneralSettingsPaneTest, TheButtonInstallsAndUninstallsTheLink)
{
    GeneralPane fixture;
    GeneralSettingsViewController& pane = fixture.pane();
    EXPECT_EQ(pane.cliToolStatusLabel()->text(), "Not installed");
    EXPECT_EQ(pane.cliToolInstallPathLabel()->text(), "");
    EXPECT_EQ(pane.cliToolToggleInstallButton()->text(), "Install");
    pane.cliToolToggleInstallButton()->click();
    // Looks at the disk as well as the labels, so a pane that only changed its texts would fail.
    EXPECT_TRUE(QFileInfo(fixture.linkPath()).isSymLink());
    EXPECT_EQ(pane.cliToolStatusLabel()->text(), "Installed");
    EXPECT_EQ(pane.cliToolInstallPathLabel()->text(), "at " + fixture.linkPath());
    EXPECT_EQ(pane.cliToolToggleInstallButton()->text(), "Uninstall");
    pane.cliToolToggleInstallButton()->click();
    EXPECT_FALSE(QFileInfo(fixture.linkPath()).isSymLink());
    EXPECT_EQ(pane.cliToolToggleInstallButton()->text(), "Install");
}

TEST(GeneralSettingsPaneTest, InstallingAndUninstallingAreTrackedActionsThatReportTheirFailure)
{
    GeneralPane fixture;
    GeneralSettingsViewController& pane = fixture.pane();
    ScriptedAlertHost alerts;
    // Kept in a named variable so that it lasts to the end of the test and the failed install's
    // alert arrives in alerts.
    AlertHost::Replacement alertReplacement{alerts};
    UserActionRecorder recorder;
    pane.cliToolToggleInstallButton()->click();
    pane.cliToolToggleInstallButton()->click();
    // A file of someone else's at the link's place is never replaced: the install fails.
    QDir(fixture.root.path()).mkpath(QStringLiteral("bin"));
    QFile foreign(fixture.linkPath());
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    // Leaves an ordinary empty file, not a link, where the link would go.
    foreign.close();
    pane.cliToolToggleInstallButton()->click();

    const std::vector<SentUserAction> sent = recorder.userActions();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].type, "installCLITool");
    EXPECT_EQ(sent[0].area, "repository");
    EXPECT_EQ(sent[1].type, "uninstallCLITool");
    EXPECT_EQ(sent[2].type, "installCLITool");
    // Errors are in the same order as the actions, and nil stands for success: install and
    // uninstall succeed, the second install fails.
    const std::vector<QString> errors = recorder.encounteredErrors();
    EXPECT_EQ(errors[0], "nil");
    EXPECT_EQ(errors[1], "nil");
    EXPECT_NE(errors[2], "nil");
    // Three actions but one alert, so the successful ones stay silent.
    EXPECT_EQ(alerts.shown().size(), 1);
}

} // namespace
