/*
 * Checks how a file's path is shown relative to a base folder: the folder part, then the file
 * name, with the given format on the folder part alone. Each case spells out the two parts, from
 * which the test derives both the expected text and the expected format range.
 */
#include "toolkit/RelativePath.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* name;
    QString file;
    std::optional<QString> base;
    QString directory;
    QString fileName;
};

void PrintTo(const PathCase& testCase, std::ostream* stream)
{
    *stream << testCase.name;
}

class RelativePath : public testing::TestWithParam<PathCase> { };

TEST_P(RelativePath, FormatsTheFolderPartOnly)
{
    const PathCase& testCase = GetParam();
    QTextCharFormat secondary;
    secondary.setForeground(Qt::gray);
    const std::optional<QUrl> base = testCase.base ? std::optional(QUrl::fromLocalFile(*testCase.base)) : std::nullopt;
    const AttributedText result = relativePathAttributedString(QUrl::fromLocalFile(testCase.file), base, secondary);

    EXPECT_EQ(result.text, testCase.directory + testCase.fileName);
    // Without a folder part there must be no range at all, not even one of length zero.
    if (testCase.directory.isEmpty()) {
        EXPECT_TRUE(result.formats.isEmpty());
    } else {
        ASSERT_EQ(result.formats.size(), 1);
        EXPECT_EQ(result.formats[0].start, 0);
        // The closing slash belongs to the range: `src/` before `a.c` gives start 0 and length 4.
        EXPECT_EQ(result.formats[0].length, testCase.directory.size());
        EXPECT_EQ(result.formats[0].format, secondary);
    }
}

// Without a base the path starts at the root, less its leading slash. The base `/ré` has three
// characters but four UTF-8 bytes, so cutting by its byte count would take one character too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelativePath,
    testing::Values(PathCase{"InASubfolder", "/r/src/a.c", "/r", "src/", "a.c"},
                    PathCase{"RightInTheBase", "/r/a.c", "/r", "", "a.c"},
                    PathCase{"BaseWithTrailingSlash", "/r/src/a.c", "/r/", "src/", "a.c"},
                    PathCase{"NoBase", "/r/src/lib/a.c", std::nullopt, "r/src/lib/", "a.c"},
                    PathCase{"NonAsciiBaseCutByBytes", QString::fromUtf8("/r\u00E9/d\u00E9/\u00FC.c"),
                             QString::fromUtf8("/r\u00E9"), QString::fromUtf8("d\u00E9/"), QString::fromUtf8("\u00FC.c")}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

} // namespace
