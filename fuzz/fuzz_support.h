// What every fuzz target shares: quiet standard output, and the abort that reports a finding
// which no sanitizer would notice (two decoders disagreeing).
#pragma once
#include <cstddef>

// Stops the target with a message on standard error; libFuzzer keeps the input as a crash.
[[noreturn]] void fuzz_fail(const char* what);
