// What every fuzz target shares: quiet standard output, and the abort that reports a finding
// which no sanitizer would notice (two decoders disagreeing).
#pragma once
#include <cstddef>
#include <string>

// Stops the target with a message on standard error; libFuzzer keeps the input as a crash.
[[noreturn]] void fuzz_fail(const char* what);

// Writes data to a file of this name in the target's own temporary folder (removed at exit) and
// returns its path, for readers that take a file name.
std::string fuzz_file(const std::string& name, const void* data, size_t size);
