#include "bigblocks.h"

#include <cstdlib>

// Large pages need a privilege users do not have: plain memory.
void *allocateBigBlock(bool)
{
    return std::malloc(BigBlockBytes);
}

void freeBigBlock(void *block)
{
    std::free(block);
}
