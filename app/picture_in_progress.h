// What a picture being written has left on disk, kept so that a run that ends early (a signal, a
// terminate handler) can take it back using only async-signal-safe calls: a new picture's
// temporary name to remove, and the older bytes of a file that is being rewritten in place.
#pragma once

#include <cstddef>

namespace picture_in_progress {

// From now until end(), SIGINT, SIGTERM and SIGHUP remove what the picture left and then end the
// process as the signal would have. Signals that were ignored or handled stay as they were.
void begin();
// The previous dispositions come back; nothing is recorded any more.
void end();

// The new picture has this name beside the path until it takes the path's place (or is removed).
void setTemporaryName(const char* name);
void clearTemporaryName();

// The file `fd` is rewritten in place from now on; `older` holds its `size` bytes from before
// (null when they could not be read: nothing can then be put back).
void beginRewrite(int fd, const char* older, size_t size);
// Whether a signal came since beginRewrite(): the rewrite stops, puts the older bytes back and
// calls endAsSignalled().
bool rewriteInterrupted();
// The rewrite is over; false when a signal came first.
bool endRewrite();
// The older bytes written back over the new ones; false when they could not be.
bool putOlderBack();
// Ends the process as the signal that interrupted the rewrite would have.
[[noreturn]] void endAsSignalled();

// For a run that ends without unwinding: removes the temporary, and puts back the older bytes of
// a rewrite under way.
void abandon();

}  // namespace picture_in_progress
