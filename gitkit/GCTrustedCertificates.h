#pragma once

struct git_repository;

/// Holds, for the length of one remote operation, the certificate authorities that HTTPS trusts, chosen as `git`
/// chooses them: GIT_SSL_CAINFO and GIT_SSL_CAPATH, else the repository's http.sslCAInfo and http.sslCAPath, else
/// the system's bundle. libgit2 keeps one set for the whole process and frees the old one when it is replaced, so a
/// different set is put in place only while no other operation holds one; until then the operation waits, and
/// gives up when it is cancelled. Throws a GCError when the file or folder named cannot be read.
class GCTrustedCertificatesLease {
public:
    explicit GCTrustedCertificatesLease(git_repository* repository);
    ~GCTrustedCertificatesLease();
    GCTrustedCertificatesLease(const GCTrustedCertificatesLease&) = delete;
    GCTrustedCertificatesLease& operator=(const GCTrustedCertificatesLease&) = delete;
};
