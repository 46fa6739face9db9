#include "rewrite_in_place.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "picture_in_progress.h"

namespace {

// Written in pieces so that a signal that comes during the rewrite is answered within one piece.
constexpr size_t kPiece = size_t(4) << 20;

QString reasonOf(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// 0 when a file of `size` bytes in place of `existing` can be written as far as the system says
// beforehand, else the error its writes would end with.
int roomFor(int fd, const struct stat& existing, off_t size)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(size) > limit.rlim_cur)
        return EFBIG;
    struct statvfs fs {};
    if (::fstatvfs(fd, &fs) != 0 || fs.f_frsize == 0)
        return 0;
    // The blocks the picture needs beyond those the older file holds already.
    const unsigned long long block = fs.f_frsize;
    const unsigned long long needed = (static_cast<unsigned long long>(size) + block - 1) / block;
    const unsigned long long held = static_cast<unsigned long long>(existing.st_blocks) * 512 / block;
    return needed > held && needed - held > fs.f_bavail ? ENOSPC : 0;
}

// The file's bytes, or the error that kept them from being read.
int readWhole(int fd, off_t size, QByteArray& bytes)
{
    bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // The file grew shorter meanwhile: what is there is what there is to keep.
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return 0;
}

// 0, or the error of the write that failed.
int writeOver(int fd, const QByteArray& picture)
{
    qsizetype done = 0;
    while (done < picture.size() && !picture_in_progress::rewriteInterrupted()) {
        const size_t piece = std::min(kPiece, size_t(picture.size() - done));
        const ssize_t n = ::pwrite(fd, picture.constData() + done, piece, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write that takes nothing and reports nothing can only mean there is no room.
        if (n == 0)
            return ENOSPC;
        done += n;
    }
    return ::ftruncate(fd, off_t(picture.size())) == 0 ? 0 : errno;
}

// Writing to a file clears its setuid bit (and setgid with group execution) for a writer that may
// not set them; the file's owner may set them again.
void keepMode(int fd, const struct stat& existing)
{
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (existing.st_mode & 07777)) {
        const int restored = ::fchmod(fd, existing.st_mode & 07777);
        (void)restored;  // only the file's owner or root may, and they are the ones who could lose it
    }
}

}  // namespace

QString rewriteInPlace(int fd, bool readable, const QByteArray& picture)
{
    struct stat existing {};
    if (::fstat(fd, &existing) != 0)
        return reasonOf(errno);
    if (const int error = roomFor(fd, existing, off_t(picture.size())))
        return reasonOf(error);
    QByteArray older;
    if (readable) {
        if (const int error = readWhole(fd, existing.st_size, older))
            return reasonOf(error);
    }

    picture_in_progress::beginRewrite(fd, readable ? older.constData() : nullptr, size_t(older.size()));
    const int error = writeOver(fd, picture);
    if (error == 0) {
        if (!picture_in_progress::endRewrite()) {
            picture_in_progress::putOlderBack();
            picture_in_progress::endAsSignalled();
        }
        keepMode(fd, existing);
        return QString();
    }
    // The rewrite counts as under way until the older bytes are back, so that a signal meanwhile
    // waits for them.
    const bool putBack = picture_in_progress::putOlderBack();
    // Without the older bytes, half a picture could pass for a whole one: the file is emptied.
    if (!putBack) {
        const int emptied = ::ftruncate(fd, 0);
        (void)emptied;  // the failure is reported whether or not this worked
    }
    if (!picture_in_progress::endRewrite())
        picture_in_progress::endAsSignalled();
    keepMode(fd, existing);
    return reasonOf(error) +
           (putBack ? "; the older picture was put back" : "; the older picture could not be kept");
}
