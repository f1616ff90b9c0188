// Into another area past its include root: refused.
#include "../../other/Thing.h"

int crossed()
{
    return thing();
}
