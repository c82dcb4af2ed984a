#!/usr/bin/env bash
# Sets up and builds as needed (the Windows program and the Debian package
# too), then runs the whole test suite as built, the Windows tests under
# Wine, and then again the tests of the code that handles memory itself (the
# log's text, its view and tail, the residual parser, the settings and
# registry files) built with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/. That build uses a multi-configuration generator, so both
# kinds stay supported.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" --tests
bash "$root/scripts/build-windows.sh"
bash "$root/scripts/package-linux.sh" # the Debian package, which a test installs and removes

cd "$root/build"
ctest --output-on-failure -j"$(nproc)"

echo "Windows program under Wine"
cd "$root/build-windows"
ctest --output-on-failure

echo "Sanitizer build"
memory_tests=(tst_logpane tst_logtail tst_logview tst_plainfile tst_residuals tst_monitor tst_settings tst_registry tst_faults tst_runs tst_sweep tst_sweeps)
cmake -S "$root" -B "$root/build-asan" -G "Ninja Multi-Config" -DCFD_SANITIZE=ON \
    -DCFD_WINDOWS_TESTS=OFF -DCFD_SLURM_TESTS=OFF >/dev/null
cmake --build "$root/build-asan" --config RelWithDebInfo -j"$(nproc)" \
    --target "${memory_tests[@]}" avantix-standin recording-editor >/dev/null
cd "$root/build-asan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions="$root/tests/sanitizers/lsan.supp":print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest -C RelWithDebInfo --output-on-failure -j"$(nproc)" -R "^($(IFS='|'; echo "${memory_tests[*]}"))\$"
