/*
 * Gives Inner.cpp a function from its own area's root.
 */
#pragma once

inline int inner()
{
    return 1;
}
