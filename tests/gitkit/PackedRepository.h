#pragma once

// A repository whose objects are all in one pack, for the tests of how objects are written.

#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>
#include <QStringList>

/// One commit, then `git gc`: a single pack and no loose objects.
struct PackedRepository {
    TemporaryRepository fixture;
    QString base;
    PackedRepository()
    {
        fixture.git({"config", "user.name", "Quinn Packer"});
        fixture.git({"config", "user.email", "quinn@example.com"});
        base = fixture.commitFiles("Base", {{"a.txt", "a\n"}, {"folder/b.txt", "b\n"}});
        fixture.git({"gc", "-q"});
    }
    bool onDisk(const QString& sha1) const { return fixture.gitExitCode({"cat-file", "-e", sha1}) == 0; }
    QString looseCount() const { return fixture.git({"count-objects"}).section(' ', 0, 0); }
    QStringList packs() const
    {
        return QDir(fixture.gitDirectory() + "/objects/pack").entryList({"*.pack"}, QDir::Files, QDir::Name);
    }
    /// The ids that git cannot find, of all given.
    QStringList missing(const QStringList& ids) const
    {
        QStringList absent;
        const QString answers = fixture.git({"cat-file", "--batch-check"}, ids.join('\n').toLatin1() + '\n');
        for (const QString& line : answers.split('\n'))
            if (line.endsWith(" missing"))
                absent.append(line.section(' ', 0, 0));
        return absent;
    }
    int fsck() const { return fixture.gitExitCode({"fsck", "--strict", "--no-dangling", "--no-progress"}); }
};

/// A commit on top of `parent` that writes one file.
inline GCCommit commitWithFile(const GCRepository& repository, const GCCommit& parent, const QByteArray& path, const QByteArray& content)
{
    const GCIndex index = repository.createInMemoryIndexForCommit(parent);
    repository.addFileEntry({path, GCFileMode::blob, repository.createBlobWithData(content), {}}, index);
    return repository.createCommitFromIndex(index, {parent}, "Add " + QString::fromUtf8(path) + "\n");
}
