#include "bigblocks.h"

#include <cstdlib>
#include <sys/mman.h>

void *allocateBigBlock(bool inLargePages)
{
    // Aligned to its size, so that it can be one large page.
    void *block = std::aligned_alloc(BigBlockBytes, BigBlockBytes);
#ifdef MADV_HUGEPAGE
    if (block && inLargePages)
        ::madvise(block, BigBlockBytes, MADV_HUGEPAGE); // a hint: refused, the block is still good
#endif
    return block;
}

void freeBigBlock(void *block)
{
    std::free(block);
}
