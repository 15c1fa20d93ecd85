#include "gitkit/GCError.h"
#include "gitkit/GCRemoteOperationScope.h"
#include "gitkit/GCRepository.h"
#include "gitkit/GCTrustedCertificates.h"
#include "tests/support/TemporaryRepository.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>

namespace {

// libgit2 keeps one set of trusted authorities for the process: an operation that needs another set waits until no
// operation holds the current one, and its cancellation ends the wait. Two repositories name two throwaway
// authorities in http.sslCAInfo.
class GCTrustedCertificatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            GTEST_SKIP() << "openssl is not installed";
        for (TemporaryRepository* repository : {&first, &second}) {
            const QString certificate = folder.filePath(QStringLiteral("%1.pem").arg(repository == &first ? "first" : "second"));
            QProcess openssl;
            openssl.start(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                           QStringLiteral("-nodes"), QStringLiteral("-keyout"), certificate + QStringLiteral(".key"),
                           QStringLiteral("-out"), certificate, QStringLiteral("-days"), QStringLiteral("2"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=Test Authority")});
            ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
            repository->git({QStringLiteral("config"), QStringLiteral("http.sslCAInfo"), certificate});
        }
    }

    /// Takes a lease for the repository on another thread, inside an operation that is cancelled once asked.
    std::future<std::optional<GCError>> leaseElsewhere(const TemporaryRepository& repository)
    {
        return std::async(std::launch::async, [this, path = repository.path()]() -> std::optional<GCError> {
            const GCRepository opened = GCRepository::open(path);
            const GCRemoteOperationScope scope(nullptr, [this] { return cancelled.load(); });
            try {
                const GCTrustedCertificatesLease lease(opened.handle());
                return std::nullopt;
            } catch (const GCError& error) {
                return error;
            }
        });
    }

    QTemporaryDir folder;
    TemporaryRepository first;
    TemporaryRepository second;
    std::atomic<bool> cancelled = false;
};

TEST_F(GCTrustedCertificatesTest, AnotherSetWaitsForTheHoldersOfTheCurrentOneAndStopsWhenCancelled)
{
    const GCRepository held = GCRepository::open(first.path());
    {
        const GCTrustedCertificatesLease lease(held.handle());
        // The same set is shared at once.
        EXPECT_EQ(leaseElsewhere(first).get(), std::nullopt);

        auto waiting = leaseElsewhere(second);
        EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
        cancelled = true;
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const std::optional<GCError> error = waiting.get();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), GCErrorCodeUser);
        cancelled = false;
    }
    // Once nobody holds the first set, the second replaces it.
    EXPECT_EQ(leaseElsewhere(second).get(), std::nullopt);
}

} // namespace
