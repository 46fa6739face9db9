// Writing an exported picture's bytes to its file, so that a picture that did not reach the disk
// whole is never taken for one that did.
#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to path (created, or emptied when it exists), checking every write and the close.
// Returns an empty text on success, else the system's reason. After a failure no partial picture
// is left: a regular file of that name is removed, one reached through a link is emptied, and
// anything else (a device, a pipe) is left alone.
QString writePictureFile(const QString& path, const QByteArray& bytes);
