// Writing a whole picture over the bytes of an existing file, for a file that must stay the same
// file (other names, an owner or mode that a new file could not be given).
#pragma once

#include <QByteArray>
#include <QString>

// Rewrites the file open at `fd` (for reading too when `readable`) with `picture`: first checks
// that the picture fits (the file-size limit, the free space of the file system) and keeps the
// older bytes, then writes over them and cuts the file to the picture's size. A write that still
// fails puts the older bytes back. A signal during the rewrite puts them back too and then ends
// the run as it would have. Returns an empty text, or the reason of the failure and what became
// of the older picture.
QString rewriteInPlace(int fd, bool readable, const QByteArray& picture);
