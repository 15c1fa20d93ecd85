#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

// Enumerations whose cases travel as fixed texts. Each such enumeration specializes RawValueTable with one entry per
// case, in declaration order; the functions below read nothing else.
//
//     template <> struct RawValueTable<Usage::AppArea> {
//         static constexpr std::array entries{RawValueEntry{Usage::AppArea::repository, "repository"}, ...};
//     };

template <typename Enum>
struct RawValueEntry {
    Enum value;
    std::string_view rawValue;
};
template <typename Enum>
RawValueEntry(Enum, const char*) -> RawValueEntry<Enum>;

template <typename Enum>
struct RawValueTable;

/// Whether the table lists the cases 0, 1, 2, ... in that order, so that its order is the declaration order.
template <typename Enum>
constexpr bool listsCasesInDeclarationOrder()
{
    const auto& entries = RawValueTable<Enum>::entries;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries[index].value != static_cast<Enum>(index))
            return false;
    }
    return true;
}

/// Every case, in declaration order.
template <typename Enum>
constexpr auto allCases()
{
    constexpr auto& entries = RawValueTable<Enum>::entries;
    std::array<Enum, entries.size()> cases{};
    for (std::size_t index = 0; index < entries.size(); ++index)
        cases[index] = entries[index].value;
    return cases;
}

/// The text that stands for the case.
template <typename Enum>
QString rawValue(Enum value)
{
    for (const auto& entry : RawValueTable<Enum>::entries) {
        if (entry.value == value)
            return QString::fromLatin1(entry.rawValue.data(), qsizetype(entry.rawValue.size()));
    }
    return {};
}

/// The case whose text is exactly the given one (case-sensitive); nothing for any other text.
template <typename Enum>
std::optional<Enum> fromRawValue(QStringView text)
{
    for (const auto& entry : RawValueTable<Enum>::entries) {
        if (text == QLatin1String(entry.rawValue.data(), qsizetype(entry.rawValue.size())))
            return entry.value;
    }
    return std::nullopt;
}
