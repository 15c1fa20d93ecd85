/*
 * Builds, wholly in memory, the text of a git fast-import stream with a single commit whose file
 * contents stand inline. The helpers make C-like text, binary bytes and hexadecimal names, drawing
 * from one Sequence passed by reference so that each call moves it on. The files are gathered
 * first, in three groups, the last of which fills up to the requested count; the commit header is
 * put before them at the end.
 */
#include "bench/AttributesTree.h"

#include "bench/HistoryShapes.h"

namespace bench {

namespace {

// Every line gets `lineEnd`, the last one too; a count of zero gives empty text.
QByteArray textLines(Sequence& sequence, int lineCount, const QByteArray& lineEnd)
{
    QByteArray text;
    for (int line = 0; line < lineCount; ++line) {
        text += "\tvalue_" + QByteArray::number(sequence.next(100000)) + " = compute(" + QByteArray::number(line)
            + ", " + QByteArray::number(sequence.next(1000)) + ");" + lineEnd;
    }
    return text;
}

// Looks like a loose object: compressed bytes, NULs included.
QByteArray binaryBytes(Sequence& sequence, int size)
{
    // The size must be at least 2, for the first two bytes are set apart from the loop; the
    // callers ask for 60 or more.
    QByteArray bytes(size, '\0');
    for (int position = 2; position < size; ++position)
        bytes[position] = char(sequence.next(256));
    bytes[0] = 'x';
    bytes[1] = '\x01';
    return bytes;
}

// `digits` counts characters, not bytes: 40 make a full SHA-1 name.
QByteArray hexName(Sequence& sequence, int digits)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray name;
    for (int digit = 0; digit < digits; ++digit)
        name += hex[sequence.next(16)];
    return name;
}

}

QByteArray attributesTreeStream(int fileCount)
{
    Sequence sequence(7);
    QByteArray files;
    int written = 0;
    // fast-import reads exactly as many bytes as the "data" line says, so contents may hold NULs
    // and line ends. "ab\n" is announced as "data 3", and the line end added after it is not part
    // of the file.
    const auto add = [&](const QByteArray& path, const QByteArray& content) {
        files += "M 644 inline " + path + "\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
        ++written;
    };
    // Counts as one of the files. Later patterns override earlier ones, so the general "*" line
    // has to come first.
    add(".gitattributes", "* text=auto\n*.bat text eol=crlf\nscript/**/*.sh text eol=lf\n*.png binary\n");
    // libgit2's proportions: about 83% below tests/resources, 8% sources and headers, the rest scattered.
    const int sources = fileCount * 8 / 100;
    // Whole-number division: 1000 files give 80 sources and 90 scattered ones, which with the
    // attributes file leaves 829 for the last loop.
    const int scattered = fileCount * 9 / 100;
    // The number in the name keeps paths apart while folders repeat: 13 becomes
    // "src/libgit2/part1/file13.h".
    for (int number = 0; number < sources; ++number) {
        const QByteArray folder = "src/" + QByteArray(number % 3 == 0 ? "util" : "libgit2") + "/part" + QByteArray::number(number % 12);
        const QByteArray extension = number % 3 == 1 ? ".h" : ".c";
        add(folder + "/file" + QByteArray::number(number) + extension, textLines(sequence, 40 + int(sequence.next(200)), "\n"));
    }
    for (int number = 0; number < scattered; ++number) {
        const QByteArray folder = "tests/libgit2/suite" + QByteArray::number(number % 40);
        // Remainders 4 and 5 both reach the default, so about a third of the scattered files are C
        // tests.
        switch (number % 6) {
        case 0: // Checked out with CRLF, stored with LF.
            add("script/tools/run" + QByteArray::number(number) + ".bat", textLines(sequence, 10, "\n"));
            break;
        case 1: // Committed with CRLF before the attributes came: Git leaves such text alone.
            add(folder + "/windows" + QByteArray::number(number) + ".txt", textLines(sequence, 12, "\r\n"));
            break;
        case 2:
            add("script/build/step" + QByteArray::number(number) + ".sh", textLines(sequence, 8, "\n"));
            break;
        case 3:
            add("docs/images/figure" + QByteArray::number(number) + ".png", binaryBytes(sequence, 400 + int(sequence.next(4000))));
            break;
        default:
            add(folder + "/case" + QByteArray::number(number) + ".c", textLines(sequence, 30 + int(sequence.next(120)), "\n"));
            break;
        }
    }
    // Each folder takes 300 numbers, and every tenth is a branch file: 309 gives
    // "repository1/.gitted/refs/heads/branch309". Only "* text=auto" matches these paths, so Git
    // must look into the contents to tell text from binary.
    for (int number = 0; written < fileCount; ++number) {
        const QByteArray resource = "tests/resources/repository" + QByteArray::number(number / 300) + "/.gitted/";
        if (number % 10 == 9)
            add(resource + "refs/heads/branch" + QByteArray::number(number), hexName(sequence, 40) + "\n");
        else
            add(resource + "objects/" + hexName(sequence, 2) + "/" + hexName(sequence, 38), binaryBytes(sequence, 60 + int(sequence.next(400))));
    }
    const QByteArray message = "Tree with attributes\n";
    // The message length includes its line end, 21 bytes here, and the file commands have to
    // follow the message.
    return "commit refs/heads/main\nmark :1\nauthor Ada Tester <ada@example.com> 1700000000 +0000\n"
           "committer Ada Tester <ada@example.com> 1700000000 +0000\ndata "
        + QByteArray::number(message.size()) + "\n" + message + files + "\n";
}

} // namespace bench
