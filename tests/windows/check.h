/*
 * Counts passed and failed checks for a test program and turns the counts into its exit code. The
 * two macros add to shared counters and print only failures, so a program carries on after a
 * failed check. finish() comes last, as it reports the counts as they stand when it is called.
 */
#pragma once

// A few lines of test support for the Windows test programs, which run under
// Wine without Qt. Each failed check prints where and what; main returns the
// count of failures.

#include <cstdio>
#include <string>

// Being inline, each counter is a single variable even when several source files include this
// header.
inline int failures = 0;
inline int passes = 0;

// For printing only: each unit outside ASCII becomes "?", so two different strings can look alike
// in a failure message. The comparison itself uses the wide strings.
inline std::string narrow(const std::wstring &text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Each operand is evaluated once, through a reference. Both must convert to std::wstring, even if
// the check passes, because the failure branch is compiled too. The loop makes the macro one
// statement, usable in an unbraced if with an else.
#define CHECK_EQUAL(actual, expected, what)                                                           \
    do {                                                                                              \
        const auto &actual_ = (actual);                                                               \
        const auto &expected_ = (expected);                                                           \
        if (actual_ == expected_) {                                                                   \
            ++passes;                                                                                 \
        } else {                                                                                      \
            ++failures;                                                                               \
            std::printf("FAIL %s:%d %s\n  actual:   %s\n  expected: %s\n", __FILE__, __LINE__,        \
                        std::string(what).c_str(), narrow(actual_).c_str(), narrow(expected_).c_str()); \
        }                                                                                             \
    } while (false)

// Prints the condition's source text as an argument, not as part of the format, so a percent sign
// in it does no harm.
#define CHECK(condition, what)                                                                        \
    do {                                                                                              \
        if (condition) {                                                                              \
            ++passes;                                                                                 \
        } else {                                                                                      \
            ++failures;                                                                               \
            std::printf("FAIL %s:%d %s: %s\n", __FILE__, __LINE__, std::string(what).c_str(), #condition); \
        }                                                                                             \
    } while (false)

inline int finish()
{
    std::printf("%d passed, %d failed\n", passes, failures);
    // Gives 1 for any number of failures; three failed checks still return 1.
    return failures == 0 ? 0 : 1;
}
