// What the system must grant before Qt starts: the address space that start-up and a small export
// take, and under X11 the threads that Qt's platform and painting need. Below either, the program
// ends with one line on standard error and status 1, where it would otherwise crash inside a
// library that does not check its allocations (fontconfig) or wait for ever for a thread that
// never started (Qt's D-Bus connection, its painting).
#pragma once
#include <cstdint>
#include <string>

constexpr int kStatusStartupLimit = 1;

// Address space that start-up and a small export take, with room for machines with more fonts
// and libraries. Measured with Debian 12's Qt 6.4: a 16 × 16 frame exported takes 116 MiB under
// X11 and 93 MiB offscreen, a 1000 × 1000 frame 128 and 108 MiB, its window 124 MiB under X11.
constexpr uint64_t kStartupAddressSpace = uint64_t{192} << 20;

// Threads beside the main one that a run under X11 needs: Qt's event reader for the X
// connection, Qt's D-Bus connection (the accessibility bridge), and one pool thread that Qt's
// painting waits for.
constexpr int kX11Threads = 3;

// Descriptors that start-up and a run hold open at once beside one per thread of the part queue
// (each thread that Qt starts opens a wake-up descriptor of its event dispatcher), the three
// standard ones included. Measured with Debian 12's Qt 6.4 (a 1000 × 1000 frame, export and
// window alike), the smallest limit that works is 6 offscreen and 9 under X11 with one thread in
// the queue, 14 and 17 with eight. The rest is room for what a desktop session adds (its D-Bus
// and accessibility buses, an input method, a platform theme) and for the files a run opens.
constexpr int kStartupDescriptors = 24;

// True when the descriptors limit (ulimit -n) leaves, beside those already open below it, room
// for kStartupDescriptors and one per thread of `queueThreads`; otherwise the reason has been
// written to standard error. Opens nothing itself.
bool descriptorsSuffice(int queueThreads);

// True when the address-space limit (ulimit -v) leaves the room that start-up needs; otherwise
// the reason has been written to standard error. Allocates nothing and needs nothing of the C
// library's set-up, so that it can run before any library initialises itself: some allocate
// then, and under such a limit would end the program with an abort.
bool addressSpaceSuffices();

// True when `needed` threads beside the main one can run at once; otherwise the reason has been
// printed. Asks the system with short-lived threads, gone from its count when this returns.
bool threadsSuffice(int needed);

// Writes "xelpor: not enough threads: <reason> (process limit N)" to standard error, with the
// process limit (ulimit -u) the system sets, after what standard output holds.
void reportTooFewThreads(const std::string& reason);
