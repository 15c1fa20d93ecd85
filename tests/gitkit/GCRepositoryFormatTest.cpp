/*
 * Checks which repository formats gitkit refuses on opening, and with which words. Real
 * repositories are brought into a format with `git`, or by editing the index file's bytes, and
 * then opened; failureOf turns the outcome into a code and a message, with code 0 when opening
 * succeeds. Malformed index data is passed straight to the format check, which must not throw.
 */
#include "gitkit/GCRepository.h"
#include "gitkit/GCRepositoryFormat.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Compared in full with the failure's message, so any change of wording has to be made here too.
const QString splitIndexText = QStringLiteral(
    "This repository's index is split (core.splitIndex). Quilvo can't read a split index: run "
    "`git update-index --no-split-index` in the repository, then open it again.");

// Entries of every length the index pads differently, an intent-to-add entry (an extended flag) and a deep path.
void commitAssortedFiles(TemporaryRepository& repository)
{
    QList<QPair<QString, QByteArray>> files;
    // An entry in index versions 2 and 3 has 62 fixed bytes before its name and is padded with 1
    // to 8 zeros to a multiple of 8. Length 1 gives 63 and one zero, length 2 gives 64 and eight,
    // length 9 gives 71 and one again, so every padding occurs.
    for (int length = 1; length <= 9; ++length)
        files.append({QString(length, u'f'), "x\n"});
    files.append({QStringLiteral("deep/er/still/file.txt"), "y\n"});
    repository.commitFiles("Files", files);
    repository.writeFile("later.txt", "later\n");
    repository.git({"add", "-N", "later.txt"});
}

struct IndexVersionCase {
    const char* name;
    QString version;
};

class IndexFormatTest : public ::testing::TestWithParam<IndexVersionCase> {};

TEST_P(IndexFormatTest, ASplitIndexIsRefusedWithWhatToDoAndAWholeOneOpens)
{
    TemporaryRepository repository;
    commitAssortedFiles(repository);
    repository.git({"update-index", "--index-version", GetParam().version});
    EXPECT_EQ(failureOf([&] { GCRepository::open(repository.path()); }).code, 0);

    repository.git({"update-index", "--split-index"});
    EXPECT_EQ(failureOf([&] { GCRepository::open(repository.path()); }).message, splitIndexText);

    // Follows the advice in the message, which must be enough to make the repository open again.
    repository.git({"update-index", "--no-split-index"});
    EXPECT_EQ(failureOf([&] { GCRepository::open(repository.path()); }).code, 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, IndexFormatTest,
                         ::testing::Values(IndexVersionCase {"Two", "2"}, IndexVersionCase {"Three", "3"},
                                           IndexVersionCase {"Four", "4"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IndexChecksumTest, AnIndexWithoutItsChecksumIsRefusedWithWhatToDo)
{
    TemporaryRepository repository;
    commitAssortedFiles(repository);
    // What `index.skipHash` writes: the trailing checksum left as zeros.
    QFile index(QDir(repository.gitDirectory()).filePath("index"));
    ASSERT_TRUE(index.open(QIODevice::ReadWrite));
    QByteArray data = index.readAll();
    // The last 20 bytes are the SHA-1 checksum. The size stays the same, so writing from the start
    // replaces the whole file without truncating it.
    data.replace(data.size() - 20, 20, QByteArray(20, '\0'));
    index.seek(0);
    index.write(data);
    // Closing writes out buffered data before the repository is opened and the index read.
    index.close();
    EXPECT_EQ(failureOf([&] { GCRepository::open(repository.path()); }).message,
              "This repository's index is written without its checksum (index.skipHash). Quilvo can't read such an "
              "index: run `git config index.skipHash false` and `git update-index --force-write-index` in the "
              "repository, then open it again.");
}

TEST(IndexChecksumTest, ATruncatedOrForeignIndexIsLeftToLibgit2)
{
    // The third sample needs its explicit length of 12, since its header contains zero bytes that
    // would end the string early. It announces 5 entries, but only 20 filler bytes follow.
    for (const QByteArray& data : {QByteArray(), QByteArray("DIRC"), QByteArray("DIRC\0\0\0\2\0\0\0\5", 12) + QByteArray(20, 'x'),
                                   QByteArray("not an index at all, not at all")})
        EXPECT_NO_THROW(GCCheckIndexFormatOfData(data)) << data.toHex().constData();
}

TEST(ObjectFormatTest, ASHA256RepositoryIsRefusedWithOneSentence)
{
    QTemporaryDir folder;
    runGit(folder.path(), {"init", "-q", "--object-format=sha256", "repository"});
    const QString path = QDir(folder.path()).filePath("repository");
    const GCFailure failure = failureOf([&] { GCRepository::open(path); });
    EXPECT_EQ(failure.message, "Quilvo can't open repositories that use SHA-256 object names yet.");
    // The folder does hold a repository, so the refusal must differ from the code for finding
    // none.
    EXPECT_NE(failure.code, GCErrorCodeNotFound);
}

} // namespace
