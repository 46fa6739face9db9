// Preloaded into a program, makes every file system behave like one that cannot make an unnamed
// temporary file (as NFS): opening with O_TMPFILE fails with EOPNOTSUPP, everything else goes
// through to the C library.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

bool refused(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// The mode argument is there only when the flags make a file.
mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & O_CREAT) || refused(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// The C library's function `name` called with `arguments`, unless the flags ask for an unnamed file.
template <typename Function, typename... Arguments>
int unlessUnnamed(const char* name, int flags, Arguments... arguments)
{
    if (refused(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name))(arguments...);
}

using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return unlessUnnamed<Open>("open", flags, path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return unlessUnnamed<Open>("open64", flags, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return unlessUnnamed<OpenAt>("openat", flags, dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return unlessUnnamed<OpenAt>("openat64", flags, dir, path, flags, mode);
}

}  // extern "C"
