/*
 * Supplies the two axis names from an array with static storage, so they outlive the call.
 */
#include "model/SplitAxis.h"

namespace bramblet {

EnumNames<SplitAxis> enumNames(SplitAxis)
{
    static constexpr EnumName<SplitAxis> names[] = {{SplitAxis::horizontal, "horizontal"},
                                                    {SplitAxis::vertical, "vertical"}};
    return names;
}

} // namespace bramblet
