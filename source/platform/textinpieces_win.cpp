#include "textinpieces.h"

// The Windows clipboard takes a text whole, in one block of global memory.
void handTextOverInPieces()
{
}
