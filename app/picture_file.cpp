#include "picture_file.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "file_replacement.h"
#include "picture_in_progress.h"
#include "rewrite_in_place.h"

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

QString reasonOf(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A name beside the target for a new picture, unlikely to be taken.
QByteArray nameBeside(const QByteArray& target)
{
    return target + '.' + QByteArray::number(QRandomGenerator::global()->generate() & 0xffffff, 36);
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
    picture_in_progress::begin();
    // A link is followed to the file it leads to, which is what is replaced; the link stays.
    if (const int error = followLinks(QFile::encodeName(path_), target_)) {
        failure_ = reasonOf(error);
        picture_in_progress::end();
        return false;
    }
    bool made;
    struct stat existing {};
    if (::stat(target_.constData(), &existing) != 0) {
        const int error = errno;
        made = error == ENOENT && createBeside(nullptr);
        if (error != ENOENT)
            failure_ = reasonOf(error);
    } else if (!S_ISREG(existing.st_mode)) {
        // A device or a pipe takes the picture itself: nothing may be made beside it, nor renamed
        // over it.
        made = createDirect();
    } else if (::access(target_.constData(), W_OK) != 0) {
        // A file that may not be written is not replaced either.
        failure_ = reasonOf(errno);
        made = false;
    } else {
        made = (renameMayReplace(target_, existing) && createBeside(&existing)) || createInPlace();
    }
    if (!made)
        picture_in_progress::end();
    return made;
}

bool PictureFile::opened(Way way)
{
    way_ = way;
    failure_.clear();
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool PictureFile::createDirect()
{
    fd_ = ::open(target_.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        failure_ = reasonOf(errno);
        return false;
    }
    return opened(Way::Direct);
}

bool PictureFile::createBeside(const struct stat* existing)
{
    // A file without a name until it is whole: nothing is left of it however the run ends.
    fd_ = ::open(folderOf(target_).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        // File systems that make no such file (network ones) get a named one, removed on failure.
        fd_ = claimNameBeside([](const char* name) {
            return ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        });
        if (fd_ < 0) {
            failure_ = reasonOf(errno);
            return false;
        }
    }
    if (existing != nullptr && !takeIdentity(fd_, *existing)) {
        dropBeside();
        return false;
    }
    replacing_ = existing != nullptr;
    if (replacing_)
        older_ = *existing;
    return opened(Way::Beside);
}

bool PictureFile::createInPlace() { return openTarget() && opened(Way::InPlace); }

bool PictureFile::openTarget()
{
    // The older bytes are read back to be kept; a file this user may write but not read is
    // rewritten without them.
    readable_ = true;
    fd_ = ::open(target_.constData(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0 && errno == EACCES) {
        readable_ = false;
        fd_ = ::open(target_.constData(), O_WRONLY | O_CLOEXEC);
    }
    if (fd_ < 0) {
        failure_ = reasonOf(errno);
        return false;
    }
    return true;
}

QString PictureFile::rewriteTarget()
{
    QString failure = rewriteInPlace(fd_, readable_, picture_);
    picture_.clear();
    if (::close(fd_) != 0 && failure.isEmpty())
        failure = reasonOf(errno);
    fd_ = -1;
    return failure;
}

QString PictureFile::rewriteTargetWithBeside()
{
    struct stat made {};
    if (::fstat(fd_, &made) != 0)
        return reasonOf(errno);
    picture_ = QByteArray(qsizetype(made.st_size), Qt::Uninitialized);
    const ssize_t n = ::pread(fd_, picture_.data(), size_t(picture_.size()), 0);
    const int error = n < 0 ? errno : n == made.st_size ? 0 : EIO;
    dropBeside();
    if (error != 0)
        return reasonOf(error);
    return openTarget() ? rewriteTarget() : failure_;
}

qint64 PictureFile::writeData(const char* data, qint64 size)
{
    if (fd_ < 0 || error_ != 0)
        return -1;
    if (way_ == Way::InPlace) {
        picture_.append(data, size);
        return size;
    }
    error_ = writeAll(fd_, data, static_cast<size_t>(size));
    return error_ == 0 ? size : -1;
}

void PictureFile::dropBeside()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporaryName_.isEmpty()) {
        ::unlink(temporaryName_.constData());
        picture_in_progress::clearTemporaryName();
        temporaryName_.clear();
    }
}

template <typename Make>
int PictureFile::claimNameBeside(Make make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = nameBeside(target_);
        // Known to the signal handlers before the file exists: no moment passes in which a signal
        // would leave behind a file it does not know of.
        picture_in_progress::setTemporaryName(name.constData());
        const int made = make(name.constData());
        if (made >= 0) {
            temporaryName_ = name;
            return made;
        }
        const int error = errno;
        picture_in_progress::clearTemporaryName();
        if (error != EEXIST) {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

QString PictureFile::putBesideInPlace()
{
    // Writing to a file clears its setuid bit (and setgid with group execution) for a writer
    // that may not set them: the older file's mode is given again now that the picture is whole.
    // Should that fail now, the picture goes into the file itself.
    if (replacing_ && !takeIdentity(fd_, older_))
        return rewriteTargetWithBeside();
    int error = 0;
    // An unnamed file is given a name beside the target first: only a name can be renamed over
    // another.
    if (temporaryName_.isEmpty()) {
        const QByteArray opened = "/proc/self/fd/" + QByteArray::number(fd_);
        if (claimNameBeside([&](const char* name) {
                return ::linkat(AT_FDCWD, opened.constData(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
            }) != 0)
            error = errno;
    }
    // Some file systems (network ones) report a failed write only when the file is closed.
    if (error == 0 && ::close(fd_) != 0)
        error = errno;
    else if (error != 0)
        ::close(fd_);
    fd_ = -1;
    if (error == 0 && ::rename(temporaryName_.constData(), target_.constData()) != 0)
        error = errno;
    if (error != 0) {
        dropBeside();
        return reasonOf(error);
    }
    picture_in_progress::clearTemporaryName();
    temporaryName_.clear();
    return QString();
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
    switch (way_) {
    case Way::Direct:
        if (::close(fd_) != 0 && error_ == 0)
            error_ = errno;
        break;
    case Way::Beside:
        if (failed)
            dropBeside();
        else
            failure_ = putBesideInPlace();
        break;
    case Way::InPlace:
        if (failed)
            ::close(fd_);
        else
            failure_ = rewriteTarget();
        break;
    }
    fd_ = -1;
    picture_in_progress::end();
    if (error_ != 0)
        failure_ = reasonOf(error_);
    return failure_;
}

void PictureFile::dropPictureInProgress() { picture_in_progress::abandon(); }

QString writePictureFile(const QString& path, const QByteArray& bytes)
{
    PictureFile file(path);
    if (!file.create())
        return file.failure();
    file.write(bytes);
    return file.finish();
}
