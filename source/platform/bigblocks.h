#pragma once

#include <cstddef>

// Memory for large blocks that fill as a log is read (hundreds of megabytes
// at a time). Each block is BigBlockBytes long; nullptr when there is no
// memory. Asked for in large pages, the system maps it so where it can: the
// first write to each small page costs far more than the write. A large page
// is resident whole from its first byte written, so a store's first block,
// which may never fill, is better in small pages.
constexpr std::size_t BigBlockBytes = std::size_t(2) << 20;

void *allocateBigBlock(bool inLargePages);
void freeBigBlock(void *block);
