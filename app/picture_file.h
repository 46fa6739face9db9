// Writing an exported picture's bytes to its file, so that a picture that did not reach the disk
// whole is never taken for one that did, and never costs the picture that was there before.
#pragma once

#include <QByteArray>
#include <QString>

#include <QIODevice>
#include <memory>

class QSaveFile;

// A picture file written piece by piece as its encoder produces it, so that a large picture is
// never held whole in memory a second time. The picture is written beside the path and takes its
// place only when it is complete: until then a file at the path (or at the end of a link there)
// stays as it was. Something that is not a regular file (a device, a pipe) is written directly.
// Every write and the close are checked.
class PictureFile : public QIODevice {
public:
    explicit PictureFile(const QString& path);
    ~PictureFile() override;
    // Opens the new picture for writing; false with the reason in failure() when it cannot be.
    bool create();
    // Puts the picture in its place when every write went out and `abandon` is not set (the
    // picture could not be made whole); otherwise the new picture is dropped and the file at the
    // path is left as it was. Returns the system's reason of the first failure, an empty text
    // otherwise.
    QString finish(bool abandon = false);
    const QString& failure() const { return failure_; }
    bool isSequential() const override { return true; }

    // Drops the picture being written, if any, for a run that ends without unwinding (the
    // terminate handler): only system calls, no allocation.
    static void dropPictureInProgress();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool createInPlace();
    bool createBeside();
    void dropPartialPicture();

    QString path_;
    std::unique_ptr<QSaveFile> beside_;  // the new picture until it takes the old one's place
    int fd_ = -1;                        // where the bytes go
    bool inPlace_ = false;               // written over the file itself: nothing to keep
    QByteArray namedTemporary_;          // a new picture with a name of its own, to remove
    int error_ = 0;
    QString failure_;
};

// Writes bytes to path through a PictureFile. Returns an empty text on success, else the
// system's reason; after a failure the file at path is as it was (PictureFile::finish).
QString writePictureFile(const QString& path, const QByteArray& bytes);
