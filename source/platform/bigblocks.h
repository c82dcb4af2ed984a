#pragma once

#include <cstddef>

// Memory for large blocks that fill as a log is read (hundreds of megabytes
// at a time). Where the system can map such a block in large pages, it is
// asked to: the first write to each small page costs far more than the write.
// Each block is BigBlockBytes long; nullptr when there is no memory.
constexpr std::size_t BigBlockBytes = std::size_t(2) << 20;

void *allocateBigBlock();
void freeBigBlock(void *block);
