#include "picture_file.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The picture file open for writing, for a run that ends without unwinding to its destructor.
PictureFile* inProgress = nullptr;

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

QString reasonOf(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name under which an open file can be found again, when it has one: a file made without a
// name (as the system lets a new file be made in most folders) has none and vanishes with the
// process.
QByteArray nameOfOpenFile(int fd)
{
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_nlink == 0)
        return QByteArray();
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char name[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), name, sizeof name);
    if (length <= 0 || length == ssize_t(sizeof name))
        return QByteArray();
    return QByteArray(name, int(length));
}

}  // namespace

PictureFile::PictureFile(const QString& path) : path_(path) {}

PictureFile::~PictureFile()
{
    if (fd_ >= 0)
        finish(true);
}

bool PictureFile::create()
{
    // A device or a pipe at the path (or at the end of a link there) takes the picture itself:
    // nothing may be made beside it, nor renamed over it.
    struct stat existing {};
    if (::stat(QFile::encodeName(path_).constData(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return createInPlace();
    return createBeside();
}

bool PictureFile::createInPlace()
{
    fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        failure_ = reasonOf(errno);
        return false;
    }
    inProgress = this;
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool PictureFile::createBeside()
{
    const QByteArray name = QFile::encodeName(path_);
    // A file that may not be written is not replaced either.
    struct stat target {};
    const bool existed = ::stat(name.constData(), &target) == 0;
    if (existed && ::access(name.constData(), W_OK) != 0) {
        failure_ = reasonOf(errno);
        return false;
    }
    beside_ = std::make_unique<QSaveFile>(path_);
    // In a folder where no new file may be made, a file that may be written is written in place.
    beside_->setDirectWriteFallback(true);
    if (!beside_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        failure_ = beside_->errorString();
        beside_.reset();
        return false;
    }
    // The bytes go out through the descriptor, each write checked: a short write followed by a
    // failure could otherwise pass unnoticed.
    fd_ = beside_->handle();
    struct stat opened {};
    inPlace_ = existed && ::fstat(fd_, &opened) == 0 && sameFile(opened, target);
    if (!inPlace_)
        namedTemporary_ = nameOfOpenFile(fd_);
    inProgress = this;
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 PictureFile::writeData(const char* data, qint64 size)
{
    if (fd_ < 0 || error_ != 0)
        return -1;
    error_ = writeAll(fd_, data, static_cast<size_t>(size));
    return error_ == 0 ? size : -1;
}

void PictureFile::dropPartialPicture()
{
    // Written in place, the older picture is gone already; the half picture that could pass for
    // a whole one goes too.
    if (inPlace_) {
        const int emptied = ::ftruncate(fd_, 0);
        (void)emptied;  // the failure is reported whether or not this worked
    }
    beside_->cancelWriting();
    beside_->commit();
}

QString PictureFile::finish(bool abandon)
{
    if (fd_ < 0)
        return failure_;
    // A stream that an encoder left on this device writes what it holds when the device closes;
    // after a failure, that is only more to fail.
    if (abandon)
        blockSignals(true);
    QIODevice::close();
    const bool failed = error_ != 0 || abandon;
    if (beside_) {
        if (failed)
            dropPartialPicture();
        else if (!beside_->commit())
            failure_ = beside_->errorString();
        beside_.reset();
    } else if (::close(fd_) != 0 && error_ == 0) {
        // Some file systems (network ones) report a failed write only when the file is closed.
        error_ = errno;
    }
    fd_ = -1;
    inProgress = nullptr;
    if (error_ != 0)
        failure_ = reasonOf(error_);
    return failure_;
}

void PictureFile::dropPictureInProgress()
{
    PictureFile* file = inProgress;
    inProgress = nullptr;
    if (file == nullptr || !file->beside_)
        return;
    if (file->inPlace_) {
        const int emptied = ::ftruncate(file->fd_, 0);
        (void)emptied;  // nothing more can be done at this point
    } else if (!file->namedTemporary_.isEmpty()) {
        ::unlink(file->namedTemporary_.constData());
    }
}

QString writePictureFile(const QString& path, const QByteArray& bytes)
{
    PictureFile file(path);
    if (!file.create())
        return file.failure();
    file.write(bytes);
    return file.finish();
}
