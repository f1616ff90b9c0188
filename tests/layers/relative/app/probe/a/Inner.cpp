// Within its own area: allowed.
#include "../Inner.h"

int innerTwice()
{
    return 2 * inner();
}
