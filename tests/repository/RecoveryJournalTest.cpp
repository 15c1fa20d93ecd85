/*
 * Exercises the recovery journal, a JSON file in the git directory that records a repository's
 * uncommitted state, together with the capture references that keep the recorded commits alive. A
 * fixture builds a repository with differing kinds of changes and opens a model on it; the tests
 * then capture, write, disturb, read back and restore, comparing a snapshot of the repository from
 * before with one from after. Changes made with plain git are followed by deliverChange before the
 * model captures or restores again. Parameterized tests damage a good journal's text and expect a
 * refusal that leaves the repository alone. The last group checks that an ignored path is matched
 * literally, once by git and once through the live repository.
 */
#include "RepositoryTestSupport.h"

#include "gitkit/GCError.h"
#include "model/ErrorText.h"
#include "model/GitUpKitExtensions.h"
#include "model/JSONDecoder.h"
#include "model/QuilvoError.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

using RecoveryInfo = VirtualizedRepository::RecoveryInfo;

// main: A (a, b, c) - B (a changed). The user has an unstaged change, a staged change that the working directory
// changes again, a deleted file, an untracked file and an ignored file.
class RecoveryJournalTest : public RepositoryModelTest {
protected:
    // The order of the steps makes the state: "b" is added between two writes, so the stage holds
    // "staged" while the working directory holds other text. The carriage return and the bytes
    // 0x01 and 0xff in "a" reveal any text conversion on the way through a capture. Two commits
    // are needed because several tests go back to HEAD~. The model is opened last, on the finished
    // state.
    RecoveryJournalTest()
    {
        setGitIdentity();
        repository.commitFiles("A", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {".gitignore", "*.log\n"}});
        repository.commitFiles("B", {{"a", "one"}});
        repository.writeFile("b", "staged");
        repository.git({"add", "b"});
        repository.writeFile("b", "staged then changed");
        repository.writeFile("a", "unstaged\r\nbytes \x01\xff");
        repository.removeFile("c");
        repository.writeFile("new/untracked", "new");
        repository.writeFile("build.log", "ignored");
        model = openModel();
    }

    QString journalPath() const { return model->recoveryInfoURL().toLocalFile(); }

    // Makes the folder first, because a test may call this before the model has written any
    // journal. Opening for writing only truncates, so nothing of a longer earlier journal remains.
    // A failed assertion here leaves just this helper, and the calling test runs on.
    void writeJournalText(const QByteArray& text) const
    {
        QDir().mkpath(QFileInfo(journalPath()).path());
        QFile file(journalPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // A missing journal and an empty one both give an empty array; a test that must tell them
    // apart asks QFile::exists instead.
    QByteArray journalText() const
    {
        QFile file(journalPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Taken before a disturbance and compared as a whole map afterwards, so one differing entry is
    // enough to fail a test.
    QMap<QString, QByteArray> state() const { return workingTreeStageAndHead(repository); }

    // Something else happens to the repository after the journal was written.
    void moveAway()
    {
        // The hard reset drops staged and unstaged changes and takes the current branch, or a
        // detached HEAD, from B back to A. It leaves untracked files alone, so the clean removes
        // those, with -d for the folder "new". Without -x the ignored build.log stays. The journal
        // lies in the git directory, where neither command reaches it.
        repository.git({"reset", "-q", "--hard", "HEAD~"});
        repository.git({"clean", "-q", "-fd"});
        deliverChange(*model);
    }

    std::shared_ptr<VirtualizedRepository> model;
};

TEST_F(RecoveryJournalTest, WithoutAJournalReadingGivesNothingAndRemovingDoesNothing)
{
    EXPECT_FALSE(model->readRecoveryInfo());
    EXPECT_NO_THROW(model->removeRecoveryInfo(false));
    EXPECT_EQ(journalPath(), QDir(repository.gitDirectory()).filePath("thulen.vesko.Quilvo/recovery-info.json"));
}

TEST_F(RecoveryJournalTest, WrittenJournalReadsBackAndKeepsItsCapturesReachableUntilRemoved)
{
    const RecoveryInfo info = model->captureRecoveryInfo();
    model->writeRecoveryInfo(info);
    // Parses the file itself instead of going through the model, so a change made to writer and
    // reader alike still fails here.
    const QJsonObject json = QJsonDocument::fromJson(journalText()).object();
    EXPECT_EQ(json.value("infoVersion").toInt(), 2);
    EXPECT_EQ(json.value("head").toObject().value("type").toString(), "branch");
    EXPECT_EQ(json.value("headTip").toString(), repository.revParse("HEAD"));

    const std::optional<RecoveryInfo> read = model->readRecoveryInfo();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->head, info.head);
    EXPECT_EQ(read->headTip, info.headTip);
    EXPECT_EQ(read->workingDirectoryChanges, info.workingDirectoryChanges);
    EXPECT_EQ(read->stageChanges, info.stageChanges);
    EXPECT_EQ(read->ignoredPaths, QStringList {"build.log"});
    // A capture reference is named after the commit it points to, so resolving it must give back
    // the SHA-1 at the end of its own name.
    const QString keptWorkingDirectory = "refs/quilvo/captures/" + info.workingDirectoryChanges.SHA1();
    EXPECT_EQ(repository.revParse(keptWorkingDirectory), info.workingDirectoryChanges.SHA1());

    // A second journal replaces the first and lets the first one's captures go.
    repository.writeFile("a", "later");
    // The changed "a" gives the second capture a different commit. With the same content both
    // journals could name the same reference, and its absence could not be checked below.
    deliverChange(*model);
    const RecoveryInfo later = model->captureRecoveryInfo();
    model->writeRecoveryInfo(later);
    EXPECT_EQ(model->readRecoveryInfo()->workingDirectoryChanges, later.workingDirectoryChanges);
    EXPECT_NE(repository.gitExitCode({"rev-parse", "-q", "--verify", keptWorkingDirectory}), 0);

    model->removeRecoveryInfo(false);
    EXPECT_FALSE(model->readRecoveryInfo());
    EXPECT_EQ(repository.git({"for-each-ref", "refs/quilvo/"}), "");
}

// The branches a write moves, with their tips before and after it, survive the file; a journal without them (of an
// earlier version) reads as one without them.
TEST_F(RecoveryJournalTest, BranchTipsReadBackAndAreLeftOutOfEarlierJournals)
{
    // Capturing leaves branchTips unset; whoever moves branches fills it in before writing.
    RecoveryInfo info = model->captureRecoveryInfo();
    EXPECT_FALSE(info.branchTips);
    const QString b = repository.revParse("main");
    const QString a = repository.revParse("main~1");
    // One entry for each kind of move: "main" goes from b to a, "new" has no tip before because it
    // is created, and "gone" has none after because it is deleted.
    info.branchTips = std::vector<RecoveryInfo::BranchTip> {{"main", b, a}, {"new", std::nullopt, a}, {"gone", b, std::nullopt}};
    model->writeRecoveryInfo(info);
    const QJsonArray tips = QJsonDocument::fromJson(journalText()).object().value("branchTips").toArray();
    ASSERT_EQ(tips.size(), 3);
    EXPECT_EQ(tips[0].toObject(), (QJsonObject {{"name", "main"}, {"before", b}, {"after", a}}));
    // The comparison covers the whole object, so a tip that is not there must be left out of the
    // JSON. A "before" key holding null would fail.
    EXPECT_EQ(tips[1].toObject(), (QJsonObject {{"name", "new"}, {"after", a}}));
    EXPECT_EQ(model->readRecoveryInfo()->branchTips, info.branchTips);

    // An unset list has to drop the key altogether, which keeps "no tips recorded" distinct from
    // an empty list of tips.
    info.branchTips.reset();
    model->writeRecoveryInfo(info);
    EXPECT_FALSE(QJsonDocument::fromJson(journalText()).object().contains("branchTips"));
    EXPECT_FALSE(model->readRecoveryInfo()->branchTips);
    EXPECT_EQ(RecoveryInfo::codingKey("branchTips"), RecoveryInfo::CodingKey::branchTips);
}

TEST_F(RecoveryJournalTest, GarbageCollectionWhileAJournalExistsLosesNothingAndRestoringGivesBackEveryByte)
{
    const QMap<QString, QByteArray> before = state();
    model->writeRecoveryInfo(model->captureRecoveryInfo());
    moveAway();
    // Makes sure the disturbance took effect; otherwise the equality after restoring would prove
    // nothing.
    ASSERT_NE(state(), before);
    // After moveAway no branch leads to B, and expiring the reflogs takes away the last ordinary
    // way to it. With --prune=now git spares no object for being recent, so what restoring needs
    // survives only if the capture references reach it.
    repository.git({"reflog", "expire", "--expire=now", "--all"});
    repository.git({"gc", "-q", "--prune=now"});

    const std::optional<RecoveryInfo> info = model->readRecoveryInfo();
    ASSERT_TRUE(info);
    model->restoreSavedChanges(*info);
    EXPECT_EQ(state(), before);
    // Restoring removes the journal itself; the test never calls removeRecoveryInfo.
    EXPECT_FALSE(model->readRecoveryInfo());
    EXPECT_FALSE(repository.git({"fsck", "--no-progress"}).contains("missing"));
    EXPECT_EQ(repository.git({"reflog", "-1", "--format=%gs", "main"}), "Quilvo: restoring saved changes");
}

TEST_F(RecoveryJournalTest, RestoringRecreatesADeletedBranchAtTheSavedTip)
{
    const QMap<QString, QByteArray> before = state();
    model->writeRecoveryInfo(model->captureRecoveryInfo());
    // The stash, with -u for untracked files, clears the changes away. HEAD is then detached
    // because git refuses to delete the branch that is checked out. Dropping the stash at the end
    // leaves the journal as the place to restore from.
    repository.git({"stash", "-q", "-u"});
    repository.git({"checkout", "-q", "--detach"});
    repository.git({"branch", "-q", "-D", "main"});
    repository.git({"stash", "drop", "-q"});
    deliverChange(*model);

    model->restoreSavedChanges(*model->readRecoveryInfo());
    EXPECT_EQ(state(), before);
}

TEST_F(RecoveryJournalTest, RestoringADetachedHeadTouchesNoBranch)
{
    repository.git({"checkout", "-q", "--detach"});
    deliverChange(*model);
    // Taken after detaching, so the restored state has to match one with a detached HEAD, not the
    // fixture's original one on main.
    const QMap<QString, QByteArray> before = state();
    const RecoveryInfo info = model->captureRecoveryInfo();
    model->writeRecoveryInfo(info);
    EXPECT_EQ(QJsonDocument::fromJson(journalText()).object().value("head").toObject().value("type").toString(), "commit");
    // This moves the detached HEAD and leaves main at B. The checkout and second reset then take
    // main to A, so main differs from the saved commit B and would visibly move if restoring wrote
    // to it.
    moveAway();
    repository.git({"checkout", "-q", "main"});
    repository.git({"reset", "-q", "--hard", "HEAD~"});
    const QString mainTip = repository.revParse("main");
    deliverChange(*model);

    model->restoreSavedChanges(*model->readRecoveryInfo());
    EXPECT_EQ(state(), before);
    EXPECT_EQ(repository.revParse("main"), mainTip);
}

TEST_F(RecoveryJournalTest, AJournalWithoutTipDecodesWithoutOneAndRestoringDeletesItsBranch)
{
    RecoveryInfo info = model->captureRecoveryInfo();
    // A branch without a tip is an unborn one. The optional is left out of the JSON, and reading
    // has to give it back unset instead of failing on the missing key.
    info.headTip.reset();
    model->writeRecoveryInfo(info);
    EXPECT_FALSE(QJsonDocument::fromJson(journalText()).object().contains("headTip"));
    const std::optional<RecoveryInfo> read = model->readRecoveryInfo();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->headTip);

    model->restoreSavedChanges(*read);
    // Restoring brings back the recorded absence: the reference for main is gone while HEAD still
    // names it symbolically. The untracked file comes back all the same, since the captures do not
    // depend on the tip.
    EXPECT_NE(repository.gitExitCode({"rev-parse", "-q", "--verify", "refs/heads/main"}), 0);
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(repository.readFile("new/untracked"), "new");

    // Again, now that the branch is gone too: HEAD names the unborn branch, nothing is created.
    model->writeRecoveryInfo(info);
    repository.git({"update-ref", "--no-deref", "HEAD", info.headTip->SHA1()});
    deliverChange(*model);
    model->restoreSavedChanges(*model->readRecoveryInfo());
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_NE(repository.gitExitCode({"rev-parse", "-q", "--verify", "refs/heads/main"}), 0);
}

// A kill while a journal was written or removed leaves capture references that no journal names, loose or packed,
// some with the lock of their deletion. They go, with those locks; what any worktree's journal names stays.
TEST_F(RecoveryJournalTest, CaptureReferencesNoJournalNamesGoWithTheirLocks)
{
    const RecoveryInfo info = model->captureRecoveryInfo();
    model->writeRecoveryInfo(info);
    QTemporaryDir worktrees;
    const QString worktree = QDir(worktrees.path()).filePath("topic");
    repository.git({"worktree", "add", "-q", "-b", "topic", worktree});
    // The empty commit gives topic a SHA-1 of its own, so the two stray references made below have
    // different names.
    runGit(worktree, {"commit", "-q", "--allow-empty", "-m", "Topic"});
    const std::shared_ptr<VirtualizedRepository> worktreeModel = openModel(worktree, false);
    const RecoveryInfo worktreeInfo = worktreeModel->captureRecoveryInfo();
    worktreeModel->writeRecoveryInfo(worktreeInfo);

    const QString head = repository.revParse("HEAD");
    const QString topic = repository.revParse("topic");
    // This reference is packed by the next command, while the one for topic is written after
    // packing and stays loose, so both storage forms are covered. Writing the loose one last also
    // ensures that the captures folder exists for the lock files.
    repository.git({"update-ref", "refs/quilvo/captures/" + head, head});
    repository.git({"pack-refs", "--all"});
    repository.git({"update-ref", "refs/quilvo/captures/" + topic, topic});
    const QDir captures(QDir(repository.gitDirectory()).filePath("refs/quilvo/captures"));
    // One lock belongs to the loose stray reference, the other to a name that has no reference at
    // all.
    for (const QString& lock : {topic + ".lock", QString(40, '0') + ".lock"})
        QFile(captures.filePath(lock)).open(QIODevice::WriteOnly);
    // Shows that the lock really blocks git, which refuses to change a reference while its .lock
    // file exists. The same reference can be written again at the end of the test only if the lock
    // was removed.
    ASSERT_NE(repository.gitExitCode({"update-ref", "-d", "refs/quilvo/captures/" + topic}), 0);

    model->releaseCaptureReferencesNoJournalNames();
    QStringList kept;
    // The expected list is built from both journals, the main repository's and the linked
    // worktree's, since the two share one set of references.
    for (const RecoveryInfo& journal : {info, worktreeInfo}) {
        for (const GCCommit& capture : {journal.workingDirectoryChanges, journal.stageChanges})
            kept.append("refs/quilvo/captures/" + capture.SHA1());
    }
    kept.sort();
    // Two captures can be the same commit, for instance in a worktree without changes, and then
    // share one reference. Sorting matches the order of for-each-ref, which lists by name.
    kept.removeDuplicates();
    EXPECT_EQ(repository.git({"for-each-ref", "--format=%(refname)", "refs/quilvo/"}), kept.join('\n'));
    EXPECT_EQ(captures.entryList({"*.lock"}, QDir::Files), QStringList());
    EXPECT_EQ(repository.gitExitCode({"update-ref", "refs/quilvo/captures/" + topic, topic}), 0);
}

// ---- Journals that cannot be read ----

class UnsupportedVersionTest : public RecoveryJournalTest, public ::testing::WithParamInterface<int> { };

TEST_P(UnsupportedVersionTest, IsRefusedBeforeAnythingElseIsDecoded)
{
    // The head is text where an object belongs, so decoding it would fail with a different error.
    // Getting the version message shows that the version is checked first.
    writeJournalText(QStringLiteral(R"({"infoVersion": %1, "head": "nonsense"})").arg(GetParam()).toUtf8());
    try {
        model->readRecoveryInfo();
        FAIL() << "read an unsupported version";
    } catch (const QuilvoError& error) {
        EXPECT_EQ(error.localizedText(),
                  QStringLiteral("Restoring v%1 recovery information is not currently supported.").arg(GetParam()));
    }
}

// The neighbours on both sides of 2, the version that is written.
INSTANTIATE_TEST_SUITE_P(Versions, UnsupportedVersionTest, ::testing::Values(1, 3));

struct BrokenJournal {
    // Becomes the suffix of the test's name, so it must be unique among the cases and hold only
    // characters GoogleTest allows there.
    const char* name;
    // Applied to a good journal's text.
    std::function<QByteArray(const QByteArray&)> edit;
};

class BrokenJournalTest : public RecoveryJournalTest, public ::testing::WithParamInterface<BrokenJournal> { };

// Works on a copy and replaces each occurrence. If the text sought is not there the journal comes
// back intact, and the test then fails for having read it; so the cases depend on the compact JSON
// the writer produces, with no blank after a colon.
QByteArray replaced(const QByteArray& text, const char* from, const char* to)
{
    return QByteArray(text).replace(from, to);
}

TEST_P(BrokenJournalTest, GivesAClearErrorAndChangesNothing)
{
    const RecoveryInfo info = model->captureRecoveryInfo();
    model->writeRecoveryInfo(info);
    const QByteArray broken = GetParam().edit(journalText());
    writeJournalText(broken);
    // Both snapshots are taken after the damage, with the capture references already in place, so
    // they show what reading alone does.
    const QMap<QString, QByteArray> before = state();
    const QString refsBefore = repository.git({"for-each-ref"});

    try {
        model->readRecoveryInfo();
        FAIL() << "read a broken journal";
    } catch (const BaseError& error) {
        EXPECT_FALSE(userFacingErrorText(error).isEmpty());
    }
    // A refused journal stays on disk byte for byte; reading neither repairs nor deletes it.
    EXPECT_EQ(journalText(), broken);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(repository.git({"for-each-ref"}), refsBefore);

    // Discarding it still lets go of what it kept.
    model->removeRecoveryInfo(false);
    EXPECT_FALSE(QFile::exists(journalPath()));
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenJournalTest, ::testing::Values(
    BrokenJournal {"truncated", [](const QByteArray& text) { return text.left(text.size() / 2); }},
    BrokenJournal {"empty", [](const QByteArray&) { return QByteArray(); }},
    BrokenJournal {"notAnObject", [](const QByteArray&) { return QByteArray("[2]"); }},
    BrokenJournal {"versionAsText", [](const QByteArray& text) { return replaced(text, "\"infoVersion\":2", "\"infoVersion\":\"2\""); }},
    BrokenJournal {"versionNotWhole", [](const QByteArray& text) { return replaced(text, "\"infoVersion\":2", "\"infoVersion\":2.5"); }},
    BrokenJournal {"unknownHeadType", [](const QByteArray& text) { return replaced(text, "\"branch\"", "\"tag\""); }},
    BrokenJournal {"missingStage", [](const QByteArray& text) { return replaced(text, "\"stageChanges\"", "\"stage\""); }},
    BrokenJournal {"commitThatDoesNotExist", [](const QByteArray& text) {
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        // Forty hexadecimal digits, so the text passes as a SHA-1 and the refusal has to come from
        // looking the commit up.
        return replaced(text, object.value("workingDirectoryChanges").toString().toUtf8(), "0123456789012345678901234567890123456789");
    }},
    BrokenJournal {"notASHA1", [](const QByteArray& text) {
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        // Appended to "refs/quilvo/captures/", this text would lead to refs/heads/main. It must be
        // refused as a SHA-1 before it can become part of a reference name.
        return replaced(text, object.value("stageChanges").toString().toUtf8(), "../../heads/main");
    }},
    BrokenJournal {"ignoredPathNotText", [](const QByteArray& text) { return replaced(text, "[\"build.log\"]", "[7]"); }},
    BrokenJournal {"branchTipsNotAList", [](const QByteArray& text) { return replaced(text, "\"ignoredPaths\"", "\"branchTips\":7,\"ignoredPaths\""); }},
    BrokenJournal {"branchTipNotASHA1", [](const QByteArray& text) {
        // Puts the new key in front of an existing one, which keeps the JSON well formed. The
        // captured journal has no branchTips of its own, so the key does not appear twice.
        return replaced(text, "\"ignoredPaths\"", "\"branchTips\":[{\"name\":\"main\",\"before\":\"../HEAD\"}],\"ignoredPaths\"");
    }}),
    [](const auto& info) { return std::string(info.param.name); });

// A number where the journal has a version, a name, a SHA-1 or a list, however far beyond any integer, is refused
// like any other damage, and nothing is changed. A whole version that a JSON number holds exactly is one this program
// does not support, named as written.
TEST_F(RecoveryJournalTest, NumbersOutOfEveryRangeInAnyFieldGiveAClearError)
{
    RecoveryInfo info = model->captureRecoveryInfo();
    const QString tip = repository.revParse("main");
    // Capturing leaves branchTips unset, and both optional fields are filled in here so that the
    // written journal has each key the list below wants to edit.
    info.branchTips = std::vector<RecoveryInfo::BranchTip> {{"main", tip, tip}};
    info.headAfter = RecoveryInfo::HeadAfter {false, "main"};
    model->writeRecoveryInfo(info);
    const QJsonObject good = QJsonDocument::fromJson(journalText()).object();
    const QMap<QString, QByteArray> before = state();
    const QString refsBefore = repository.git({"for-each-ref"});

    // Where the number goes: a key, then the key or index inside it.
    const std::vector<std::pair<QString, std::optional<QString>>> fields {
        {"infoVersion", {}}, {"head", {}}, {"head", "value"}, {"headTip", {}}, {"workingDirectoryChanges", {}},
        {"stageChanges", {}}, {"ignoredPaths", {}}, {"ignoredPaths", "0"}, {"branchTips", {}}, {"branchTips", "name"},
        {"branchTips", "before"}, {"headAfter", {}}, {"headAfter", "value"}};
    // Values around the limits where a conversion may go wrong: beyond a double in size (1e400) or
    // too small for one (1e-400), 2^63, one below the least 64-bit integer, 2^64, 2^32, one below
    // the least 32-bit integer, a negative number and a fraction.
    const QByteArrayList numbers {"1e400", "-1e400", "1e300", "-1e300", "9223372036854775808",
                                  "-9223372036854775809", "18446744073709551616", "4294967296", "-2147483649",
                                  "-1", "1e-400", "2.5"};
    // As a version these three must give the unsupported-version message; the other nine count as
    // damage. Cut to 32 bits, 4294967296 would become 0, so the message has to show the number in
    // full.
    const QByteArrayList numbersNamingAVersion {"4294967296", "-2147483649", "-1"};
    // QJsonValue cannot hold a number such as 1e400, so a text marks the spot and is swapped for
    // the number, quotes included, once the JSON is bytes: {"infoVersion":"number goes here"}
    // becomes {"infoVersion":1e400}.
    const QString marker = "number goes here";
    const QByteArray placeholder = '"' + marker.toLatin1() + '"';
    for (const auto& [key, inner] : fields) {
        QJsonObject edited = good;
        if (!inner) {
            edited.insert(key, marker);
        } else if (key == "ignoredPaths") {
            // The list holds plain texts, not objects, so the inner "0" stands for its first entry
            // and the whole list is replaced by one that has just the marker.
            edited.insert(key, QJsonArray {marker});
        } else {
            // branchTips is a list of objects, whereas head and headAfter are objects themselves.
            // For the list its single entry is edited and wrapped in a list again.
            const bool inList = good.value(key).isArray();
            QJsonObject object = inList ? good.value(key).toArray().first().toObject() : good.value(key).toObject();
            // Without this check a renamed key would be inserted beside the real one, and the
            // journal might then be read without complaint.
            ASSERT_TRUE(object.contains(*inner)) << key.toStdString() << "." << inner->toStdString();
            object.insert(*inner, marker);
            edited.insert(key, inList ? QJsonValue(QJsonArray {object}) : QJsonValue(object));
        }
        const QByteArray text = QJsonDocument(edited).toJson(QJsonDocument::Compact);
        ASSERT_TRUE(text.contains(placeholder));
        for (const QByteArray& number : numbers) {
            SCOPED_TRACE(key.toStdString() + (inner ? "." + inner->toStdString() : std::string()) + " = "
                         + number.toStdString());
            // Copies first, because replace changes its object and the text with the marker is
            // needed again for the next number.
            const QByteArray broken = QByteArray(text).replace(placeholder, number);
            writeJournalText(broken);
            const bool knownVersion = key == "infoVersion" && numbersNamingAVersion.contains(number);
            try {
                model->readRecoveryInfo();
                // Records the failure without leaving the test, so the remaining combinations of
                // field and number still run.
                ADD_FAILURE() << "read a journal with a number out of place";
            } catch (const DecodingError& error) {
                // The type of the exception tells the two refusals apart: a decoding error is
                // right for damage, and wrong where the number is a whole version that should be
                // named in the message.
                EXPECT_FALSE(knownVersion) << userFacingErrorText(error).toStdString();
                EXPECT_FALSE(userFacingErrorText(error).isEmpty());
            } catch (const QuilvoError& error) {
                EXPECT_TRUE(knownVersion) << error.localizedText().toStdString();
                EXPECT_EQ(error.localizedText(), "Restoring v" + QString::fromLatin1(number)
                                                     + " recovery information is not currently supported.");
            }
            EXPECT_EQ(journalText(), broken);
        }
    }
    // Checked once after the loop, which covers the reads of all the damaged journals together.
    EXPECT_EQ(state(), before);
    EXPECT_EQ(repository.git({"for-each-ref"}), refsBefore);
}

// ---- Ignored paths as literal rules ----

struct LiteralPath {
    const char* name;
    // UTF-8 text; a "/" at the end marks a folder, for which the test creates a file inside.
    const char* path;
    // A neighbour that the path, read as a pattern, would match; empty when there is none to try.
    const char* neighbour;
};

class LiteralIgnoreRuleTest : public RecoveryJournalTest, public ::testing::WithParamInterface<LiteralPath> { };

TEST_P(LiteralIgnoreRuleTest, MatchesOnlyItself)
{
    const QByteArray path = GetParam().path;
    const QByteArray neighbour = GetParam().neighbour;
    const bool folder = path.endsWith('/');
    const auto create = [&](const QByteArray& name) {
        repository.writeFile(QString::fromUtf8(folder ? name + "inside" : name), "x");
    };
    create(path);
    if (!neighbour.isEmpty())
        create(neighbour);

    // git itself, from the repository's exclude file.
    QFile exclude(QDir(repository.gitDirectory()).filePath("info/exclude"));
    // Truncates whatever the exclude file held, so the rule under test is its only line. The
    // fixture's .gitignore still applies beside it.
    ASSERT_TRUE(exclude.open(QIODevice::WriteOnly));
    exclude.write(GCLiteralIgnoreRule(QString::fromUtf8(path)) + '\n');
    exclude.close();
    // Names are separated by NUL, as -z expects, because one of the paths contains a line break.
    QByteArray input = (folder ? path + "inside" : path) + '\0';
    if (!neighbour.isEmpty())
        input += (folder ? neighbour + "inside" : neighbour) + '\0';
    int exitCode = 0;
    // check-ignore prints only the paths that are ignored. For "st*r" the input names "st*r" and
    // "stXr", and the output must be "st*r" alone. With --no-index git goes by the rules without
    // consulting the index.
    const QString ignored = runGit(repository.path(), {"check-ignore", "--no-index", "-z", "--stdin"}, input, &exitCode);
    EXPECT_EQ(ignored.toUtf8(), (folder ? path + "inside" : path) + '\0');
    // Without the exclude file the second half depends on the internal rule alone; otherwise a
    // path ignored through the file would hide a rule that does not work.
    ASSERT_TRUE(exclude.remove());

    // libgit2, through the live repository's own rules.
    GCLiveRepository& live = model->liveRepository();
    // Takes the plain path, not a rule made by GCLiteralIgnoreRule. The cache is updated
    // afterwards so that the ignored paths are found with the new rule in force.
    live.addInternalIgnoreRules({QString::fromUtf8(path)});
    live.updateWorkingDirectoryCache();
    ASSERT_TRUE(live.existingIgnoredPaths());
    QStringList found = *live.existingIgnoredPaths();
    found.sort();
    // The fixture's build.log is ignored through *.log and belongs in the result. A folder is
    // listed as itself, so "fo*lder/" is expected and not the file inside it. Both lists are
    // sorted because their order is not what is tested.
    QStringList expected {QStringLiteral("build.log"), QString::fromUtf8(path)};
    expected.sort();
    EXPECT_EQ(found, expected);
    live.resetInternalIgnoreRules();
}

// Each neighbour is what a careless rule would catch: an unescaped "st*r" also matches "stXr",
// "[xy]" matches "x", and a trailing blank that is not escaped is dropped, leaving a rule for
// "blank". A leading "!" would negate the rule and a leading "#" would make it a comment, so there
// the path itself would go unmatched and no neighbour is needed.
INSTANTIATE_TEST_SUITE_P(Paths, LiteralIgnoreRuleTest, ::testing::Values(
    LiteralPath {"star", "st*r", "stXr"},
    LiteralPath {"question", "q?", "qX"},
    LiteralPath {"bracket", "[xy]", "x"},
    LiteralPath {"bang", "!bang", ""},
    LiteralPath {"hash", "#hash", ""},
    LiteralPath {"trailingBlank", "blank ", "blank"},
    LiteralPath {"trailingBlanks", "blanks  ", "blanks "},
    LiteralPath {"trailingTab", "tab\t", "tab"},
    LiteralPath {"trailingVerticalTab", "vtab\v", "vtab"},
    LiteralPath {"trailingFormFeed", "feed\f", "feed"},
    LiteralPath {"trailingMixedBlanks", "mixed \t\v\f ", "mixed \t"},
    // libgit2 ends a rule at a vertical tab or form feed wherever it stands, and hangs on one right after the "/".
    LiteralPath {"verticalTabInside", "v\vtab", "v"},
    LiteralPath {"formFeedInside", "f\ffeed", "f"},
    LiteralPath {"blanksInside", "in \t\v\f side", "in"},
    LiteralPath {"leadingVerticalTab", "\vlead", ""},
    LiteralPath {"leadingFormFeed", "\flead", ""},
    LiteralPath {"formFeedInFolder", "fo\flder/", "fo/"},
    LiteralPath {"formFeedInNestedName", "deep/f\feed", "deep/f"},
    LiteralPath {"backslash", "back\\*slash", "back\\Xslash"},
    LiteralPath {"nested", "deep/st*r", "deep/stXr"},
    LiteralPath {"folder", "fo*lder/", "foXlder/"},
    LiteralPath {"lineBreak", "line\nbreak", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}
