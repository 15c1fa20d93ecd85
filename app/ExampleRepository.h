#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

/// The example repository: a small real repository kept as a tar archive among the program's resources and
/// unpacked into a new temporary folder each time someone asks for it.
namespace ExampleRepository {

/// The archive's place among the resources.
inline const QString resourcePath = QStringLiteral(":/quilvo/example/Example repository.tar");
/// The last component of every unpacked example's folder.
inline const QString folderName = QStringLiteral("Example repository");
/// A component of every temporary folder the examples are unpacked in, so that they are known as temporary.
inline const QString temporaryItemsComponent = QStringLiteral("TemporaryItems");

/// Unpacks a fresh copy into a new temporary folder and returns its URL. Throws what `extractArchive` throws, and
/// "get source data" when the archive is missing.
QUrl make();

/// Unpacks the tar archive into the destination folder, creating that one folder when it is missing. An entry
/// whose path is absolute or holds "..", a link entry pointing at another entry, or a write through a symbolic
/// link refuses the whole archive: the error is thrown and what was written so far is removed with the folder
/// when this call created it.
void extractArchive(const QByteArray& archive, const QString& destination);

/// Whether the folder is an unpacked example, which the recent list never shows.
bool isTemporaryExample(const QUrl& folderURL);

/// Removes a copy that `make` returned, with the temporary folder made for it. Anything else is left alone: a
/// folder that is not laid out as `make` lays out its copies, or that lies outside the temporary folder.
void removeCopy(const QUrl& folderURL);

} // namespace ExampleRepository
