#pragma once

#include <QByteArray>
#include <QString>

/// Throws a GCError that says what to do when the Git folder's index is in a form libgit2 would misread or refuse:
/// split (only part of the entries are in the file) or written without its checksum. A missing index passes.
void GCCheckIndexFormat(const QString& gitDirectory);

/// The same for an index file's bytes.
void GCCheckIndexFormatOfData(const QByteArray& index);

/// Throws a GCError that says what to do when the repository found from the folder names its objects by anything but
/// SHA-1; passes otherwise, and where no repository is found.
void GCCheckObjectFormat(const QString& path);
