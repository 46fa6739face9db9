#include "picture_file.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 0 when every byte went out, else the errno of the write that failed.
int writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write that takes nothing and reports nothing can only mean there is no room.
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// What a failed export may do to what it opened: only a regular file is touched, and its name is
// removed only when the name is that file itself, never a link to it.
struct Opened {
    bool regular = false;
    bool named = false;
};

Opened whatWasOpened(int fd, const QByteArray& name)
{
    Opened what;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
        return what;
    what.regular = true;
    struct stat named {};
    what.named = ::lstat(name.constData(), &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == opened.st_dev &&
                 named.st_ino == opened.st_ino;
    return what;
}

QString reasonOf(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString writePictureFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return reasonOf(errno);
    int error = writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    const Opened opened = whatWasOpened(fd, name);
    // Behind a link the file stays, but without the half picture that could pass for a whole one.
    if (error != 0 && opened.regular && !opened.named) {
        const int emptied = ::ftruncate(fd, 0);
        (void)emptied;  // the failure is reported whether or not this worked
    }
    // Some file systems (network ones) report a failed write only when the file is closed.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        return QString();
    if (opened.named)
        ::unlink(name.constData());
    return reasonOf(error);
}
