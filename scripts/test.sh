#!/usr/bin/env bash
# Sets up and builds as needed, then runs the whole test suite twice: as built,
# and built with AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/,
# without the Windows programs, which are not built with them). The second
# build uses a multi-configuration generator, so both kinds stay supported.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"

cd "$root/build"
ctest --output-on-failure -j"$(nproc)"

echo "Windows program under Wine"
cd "$root/build-windows"
ctest --output-on-failure

echo "Sanitizer build"
cmake -S "$root" -B "$root/build-asan" -G "Ninja Multi-Config" -DCFD_SANITIZE=ON \
    -DCFD_WINDOWS_TESTS=OFF >/dev/null
cmake --build "$root/build-asan" --config RelWithDebInfo -j"$(nproc)" >/dev/null
cd "$root/build-asan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions="$root/tests/sanitizers/lsan.supp":print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest -C RelWithDebInfo --output-on-failure -j"$(nproc)"
