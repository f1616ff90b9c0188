/*
 * Gives Cross.cpp a function to call in another area.
 */
#pragma once

inline int thing()
{
    return 3;
}
