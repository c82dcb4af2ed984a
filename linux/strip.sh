#!/bin/sh
# strip as Debian's packaging strips: also without the compiler's notes
# (.comment) that nothing reads at run time.
exec strip --remove-section=.comment --remove-section=.note "$@"
