/*
 * Checks anyEquals on pairs whose types match, differ or are related by inheritance. The local
 * types supply the cases that built-in types can't: one without operator==, a polymorphic base
 * with a derived type that only inherits equality, and a polymorphic type outside that hierarchy.
 */
#include "model/AnyEquals.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

struct WithoutEquality {
    int value = 0;
};

struct Base {
    virtual ~Base() = default;
    int value = 0;
    friend bool operator==(const Base& a, const Base& b) { return a.value == b.value; }
};

struct Derived : Base {
    explicit Derived(int v) { value = v; }
};

struct Unrelated {
    virtual ~Unrelated() = default;
    int value = 0;
    friend bool operator==(const Unrelated&, const Unrelated&) = default;
};

TEST(AnyEquals, ComparesByTheTypesOwnEquality)
{
    EXPECT_TRUE(anyEquals(42, 42));
    EXPECT_FALSE(anyEquals(42, 43));
    EXPECT_TRUE(anyEquals(QStringLiteral("42"), QStringLiteral("42")));
}

TEST(AnyEquals, ValuesOfUnrelatedTypesAreNeverEqual)
{
    EXPECT_FALSE(anyEquals(42, QStringLiteral("42")));
    // Plain == would convert the operands and call 42 and 42L equal, so this pins that the types
    // are compared before the values.
    EXPECT_FALSE(anyEquals(42, 42L));
    EXPECT_FALSE(anyEquals(42, 42.0));
    Base base;
    Unrelated unrelated;
    EXPECT_FALSE(anyEquals(base, unrelated));
}

TEST(AnyEquals, ATypeWithoutEqualityIsNeverEqual)
{
    const WithoutEquality value{7};
    EXPECT_FALSE(anyEquals(value, value));
    EXPECT_FALSE(anyEquals(value, 7));
}

TEST(AnyEquals, ADerivedValueComparesWithItsBaseInEitherOrder)
{
    Base base;
    base.value = 3;
    const Derived derived(3);
    EXPECT_TRUE(anyEquals(base, derived));
    EXPECT_TRUE(anyEquals(derived, base));
    // The inherited equality compares 3 with 4.
    EXPECT_FALSE(anyEquals(base, Derived(4)));
    // Through references of the base type, the dynamic type is found.
    const Base& asBase = derived;
    EXPECT_TRUE(anyEquals(asBase, base));
}

} // namespace
