#include "file_replacement.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace {

// The system's own bound on a chain of links (MAXSYMLINKS): past it, a path means no file.
constexpr int kMostLinks = 40;

}  // namespace

int followLinks(const QByteArray& path, QByteArray& target)
{
    target = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(target.constData(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        if (links == kMostLinks)
            return ELOOP;
        char next[PATH_MAX];
        const ssize_t length = ::readlink(target.constData(), next, sizeof next);
        if (length < 0)
            return errno;
        if (length == ssize_t(sizeof next))
            return ENAMETOOLONG;
        const QByteArray pointsTo(next, int(length));
        // A relative link is read from the folder that holds it.
        if (pointsTo.startsWith('/'))
            target = pointsTo;
        else
            target = target.left(target.lastIndexOf('/') + 1) + pointsTo;
    }
}

QByteArray folderOf(const QByteArray& file)
{
    const int slash = file.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : file.left(slash);
}

bool renameMayReplace(const QByteArray& target, const struct stat& existing)
{
    // A rename would leave the other names with the older picture.
    if (existing.st_nlink > 1)
        return false;
    struct stat folder {};
    if (::stat(folderOf(target).constData(), &folder) != 0)
        return false;
    // In a sticky folder only the file's owner, the folder's owner and root may remove or rename
    // over a file, however writable the file itself is.
    const uid_t user = ::geteuid();
    return !(folder.st_mode & S_ISVTX) || user == 0 || user == existing.st_uid || user == folder.st_uid;
}

bool takeIdentity(int fd, const struct stat& existing)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return false;
    // The owner first: a change of owner clears the setuid and setgid bits.
    if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0)
        return false;
    if (::fchmod(fd, existing.st_mode & 07777) != 0 || ::fstat(fd, &made) != 0)
        return false;
    return made.st_uid == existing.st_uid && made.st_gid == existing.st_gid &&
           (made.st_mode & 07777) == (existing.st_mode & 07777);
}
