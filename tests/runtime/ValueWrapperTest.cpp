/*
 * Tests two wrappers that change how a value behaves inside a larger one. A box holds its value
 * elsewhere, shared by its copies, yet compares and hashes as the value does. The other wrapper
 * drops its value from the equality of the type around it.
 */
#include "runtime/Boxed.h"
#include "runtime/IgnoredForEquatable.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace {

// A value that holds a value of its own type, as a diff line holds its matching line.
struct Line {
    QString text;
    // Line is still incomplete here, so it could not be held directly in the optional; the box
    // breaks the circle.
    std::optional<Boxed<Line>> matching;
    friend bool operator==(const Line&, const Line&) = default;
};

struct ViewFile {
    QString path;
    // The defaulted comparison below covers this member too, and the wrapper always answers equal.
    IgnoredForEquatable<QStringList> owningDiffs;
    friend bool operator==(const ViewFile&, const ViewFile&) = default;
};

TEST(BoxedTest, EqualityAndHashLookThroughTheBox)
{
    const Boxed<QString> first(QStringLiteral("a"));
    const Boxed<QString> second(QStringLiteral("a"));
    // Rules out that the two compare equal merely by sharing one box.
    EXPECT_NE(&first.wrappedValue(), &second.wrappedValue());
    EXPECT_EQ(first, second) << "different boxes, equal values";
    EXPECT_NE(first, Boxed<QString>(QStringLiteral("b")));
    EXPECT_EQ(qHash(first, 7), qHash(QStringLiteral("a"), 7));
    EXPECT_EQ(std::hash<Boxed<QString>>()(first), std::hash<QString>()(QStringLiteral("a")));

    QHash<Boxed<QString>, int> table;
    table.insert(first, 1);
    EXPECT_EQ(table.value(second), 1);
}

TEST(BoxedTest, AValueCanHoldItsOwnType)
{
    const Line added{"+x", Boxed(Line{"-x", std::nullopt})};
    EXPECT_EQ(added, (Line{"+x", Boxed(Line{"-x", std::nullopt})}));
    EXPECT_NE(added, (Line{"+x", Boxed(Line{"-y", std::nullopt})}));
    EXPECT_NE(added, (Line{"+x", std::nullopt}));
}

TEST(BoxedTest, CopiesShareTheBox)
{
    Boxed<int> box(1);
    Boxed<int> copy = box;
    // Writes through to the value both boxes share.
    copy.wrappedValue() = 2;
    EXPECT_EQ(box.wrappedValue(), 2);
}

TEST(IgnoredForEquatableTest, NeverTakesPartInEquality)
{
    EXPECT_EQ((ViewFile{"a.c", {{"one"}}}), (ViewFile{"a.c", {{"two", "three"}}}));
    EXPECT_NE((ViewFile{"a.c", {{"one"}}}), (ViewFile{"b.c", {{"one"}}}));
}

} // namespace
