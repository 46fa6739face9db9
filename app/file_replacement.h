// Deciding how a new picture takes the place of a file: by renaming a new file over it, which
// never leaves a half-written picture at the path, or by rewriting the file itself, which is the
// only way to keep what the file is (its other names, an owner or mode this user cannot give).
#pragma once

#include <QByteArray>
#include <sys/stat.h>

// The file a path leads to: the path itself, or the end of the chain of symbolic links there
// (which need not exist yet). Returns 0, or the system's error, ELOOP for a chain that never ends.
int followLinks(const QByteArray& path, QByteArray& target);

// The folder that holds a file, as a path that can be opened.
QByteArray folderOf(const QByteArray& file);

// Whether a new file renamed over `target` (whose status is `existing`) is the same file to
// everyone as far as names and the folder go: the file has no other name, and the folder's sticky
// bit, if set, lets this user rename over it.
bool renameMayReplace(const QByteArray& target, const struct stat& existing);

// Gives the open new file `fd` the owner, group and whole mode (setuid, setgid and sticky bits
// included) of `existing`, and checks that it holds them: the system may refuse, or quietly drop
// a bit it does not allow this user to set.
bool takeIdentity(int fd, const struct stat& existing);
