// Writing an exported picture's bytes to its file, so that a picture that did not reach the disk
// whole is never taken for one that did.
#pragma once

#include <QByteArray>
#include <QString>

#include <QIODevice>

// A picture file written piece by piece as its encoder produces it, so that a large picture is
// never held whole in memory a second time. Opening creates the file, or empties it when it
// exists; every write and the close are checked. A file that did not reach the disk whole is
// never left behind to pass for a picture: see finish().
class PictureFile : public QIODevice {
public:
    explicit PictureFile(const QString& path);
    ~PictureFile() override;
    // Creates or empties the file and opens it for writing; false with the reason in failure()
    // when it cannot be.
    bool create();
    // Closes the file. When a write or the close failed, or when `abandon` is set (the picture
    // could not be made whole), no partial picture is left: a regular file of that name is
    // removed, one reached through a link is emptied, anything else (a device, a pipe) is left
    // alone. Returns the system's reason of the first failure, an empty text otherwise.
    QString finish(bool abandon = false);
    const QString& failure() const { return failure_; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    QByteArray name_;
    int fd_ = -1;
    int error_ = 0;
    QString failure_;
};

// Writes bytes to path through a PictureFile. Returns an empty text on success, else the
// system's reason; after a failure no partial picture is left (PictureFile::finish).
QString writePictureFile(const QString& path, const QByteArray& bytes);
