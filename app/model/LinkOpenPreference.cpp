/*
 * Pairs each link-opening choice with its text; the unnamed parameter carries no value and only
 * selects the overload for this enum.
 */
#include "model/LinkOpenPreference.h"

namespace bramblet {

EnumNames<LinkOpenPreference> enumNames(LinkOpenPreference)
{
    static constexpr EnumName<LinkOpenPreference> names[] = {{LinkOpenPreference::ask, "ask"},
                                                             {LinkOpenPreference::panel, "panel"},
                                                             {LinkOpenPreference::browser, "browser"}};
    return names;
}

} // namespace bramblet
