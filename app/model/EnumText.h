#pragma once

// Enumerations stored as text. Each has exactly one name table: a function `enumNames(E)` declared
// beside the enumeration, in namespace bramblet, so that argument-dependent lookup finds it. The
// templates here read the table both ways, and the JSON layer writes and reads every such
// enumeration through them, so a stored text is spelled in one place only.
//
//     // SplitAxis.h
//     enum class SplitAxis { horizontal, vertical };
//     EnumNames<SplitAxis> enumNames(SplitAxis);
//
//     // SplitAxis.cpp
//     EnumNames<SplitAxis> enumNames(SplitAxis)
//     {
//         static constexpr EnumName<SplitAxis> names[] = {{SplitAxis::horizontal, "horizontal"},
//                                                         {SplitAxis::vertical, "vertical"}};
//         return names;
//     }
//
//     enumText(SplitAxis::vertical)                // "vertical"
//     enumFromText<SplitAxis>(u"vertical")         // SplitAxis::vertical; std::nullopt for other texts
//
// A class wrapping an enumeration with behaviour (ProcessState) keeps its table over the wrapped
// `Value`; the templates take the class itself.

#include <QAnyStringView>
#include <QLatin1String>
#include <QList>
#include <QString>

#include <optional>
#include <span>
#include <type_traits>

namespace bramblet {

template<class E>
struct EnumName {
    E value;
    const char *text; // ASCII, compared case-sensitively
};

template<class E>
using EnumNames = std::span<const EnumName<E>>;

template<class T>
concept NamedEnum = requires(T value)
{
    enumNames(value);
};

namespace detail {

// The table of E; a wrapper class need not be default-constructible, its `Value` is.
template<class E>
auto enumTable()
{
    if constexpr (std::is_enum_v<E>)
        return enumNames(E{});
    else
        return enumNames(typename E::Value{});
}

} // namespace detail

// The stored text of a case.
template<NamedEnum E>
QString enumText(E value)
{
    for (const auto &name : enumNames(value)) {
        if (name.value == value)
            return QString::fromLatin1(name.text);
    }
    Q_ASSERT_X(false, "enumText", "a case is missing from its name table");
    return {};
}

// The case stored as `text`; std::nullopt for any other text.
template<NamedEnum E>
std::optional<E> enumFromText(QAnyStringView text)
{
    for (const auto &name : detail::enumTable<E>()) {
        if (QAnyStringView::compare(text, QLatin1String(name.text)) == 0)
            return E(name.value);
    }
    return std::nullopt;
}

// Every case, in the order of the table.
template<NamedEnum E>
QList<E> enumCases()
{
    QList<E> cases;
    for (const auto &name : detail::enumTable<E>())
        cases.append(E(name.value));
    return cases;
}

} // namespace bramblet
