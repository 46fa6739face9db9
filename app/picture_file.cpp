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

PictureFile::PictureFile(const QString& path) : name_(QFile::encodeName(path)) {}

PictureFile::~PictureFile()
{
    if (fd_ >= 0)
        finish(true);
}

bool PictureFile::create()
{
    fd_ = ::open(name_.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        failure_ = reasonOf(errno);
        return false;
    }
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 PictureFile::writeData(const char* data, qint64 size)
{
    if (fd_ < 0 || error_ != 0)
        return -1;
    error_ = writeAll(fd_, data, static_cast<size_t>(size));
    return error_ == 0 ? size : -1;
}

QString PictureFile::finish(bool abandon)
{
    if (fd_ < 0)
        return failure_;
    QIODevice::close();
    const Opened opened = whatWasOpened(fd_, name_);
    const bool failed = error_ != 0 || abandon;
    // Behind a link the file stays, but without the half picture that could pass for a whole one.
    if (failed && opened.regular && !opened.named) {
        const int emptied = ::ftruncate(fd_, 0);
        (void)emptied;  // the failure is reported whether or not this worked
    }
    // Some file systems (network ones) report a failed write only when the file is closed.
    if (::close(fd_) != 0 && error_ == 0)
        error_ = errno;
    fd_ = -1;
    if ((error_ != 0 || abandon) && opened.named)
        ::unlink(name_.constData());
    if (error_ != 0)
        failure_ = reasonOf(error_);
    return failure_;
}

QString writePictureFile(const QString& path, const QByteArray& bytes)
{
    PictureFile file(path);
    if (!file.create())
        return file.failure();
    file.write(bytes);
    return file.finish();
}
