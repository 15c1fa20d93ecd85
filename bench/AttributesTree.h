#pragma once

// A fast-import stream of one commit of a working tree whose files go through attributes, shaped like libgit2's.

#include <QByteArray>

namespace bench {

/// One commit on "main" of about `fileCount` files under a ".gitattributes" of "* text=auto", an eol=crlf and an
/// eol=lf pattern and a binary pattern, in the proportions of libgit2's tree: most files are small binary
/// objects and text fixtures below "tests/resources", the rest C sources and headers of a few kilobytes; some
/// text is committed with CRLF line ends, some is checked out with them.
QByteArray attributesTreeStream(int fileCount);

} // namespace bench
