// Writing an exported picture's bytes to its file, so that a picture that did not reach the disk
// whole is never taken for one that did, and never costs the picture that was there before.
#pragma once

#include <QByteArray>
#include <QString>

#include <QIODevice>
#include <sys/stat.h>

// A picture file written piece by piece as its encoder produces it. Where a new file can be the
// same file to everyone (no other name, an owner, group and mode it can be given, a folder that
// allows the rename), the picture is written to a new file beside the path and renamed over it
// only when it is complete, so that a large picture is never held whole in memory a second time.
// Otherwise the picture is collected whole and then written into the file itself, the older bytes
// kept until it is in (rewriteInPlace). Until then a file at the path (or at the end of a link
// there) stays as it was. Something that is not a regular file (a device, a pipe) is written
// directly. Every write and the close are checked. While the picture is written, SIGINT, SIGTERM
// and SIGHUP take back what it left and then end the run as they would have.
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
    enum class Way { Direct, Beside, InPlace };

    bool opened(Way way);
    bool createDirect();
    bool createBeside(const struct stat* existing);
    bool createInPlace();
    bool openTarget();
    QString putBesideInPlace();
    QString rewriteTarget();
    QString rewriteTargetWithBeside();
    void dropBeside();
    // Makes a new file beside the target under a name of its own with `make` (an open or a link
    // of the name), trying names until one is free; returns what `make` returned, or -1.
    template <typename Make>
    int claimNameBeside(Make make);

    QString path_;
    QByteArray target_;         // the file the picture is for: the path, links followed
    Way way_ = Way::Direct;
    int fd_ = -1;               // the device, the new file beside the target, or the target itself
    QByteArray temporaryName_;  // the new file's name beside the target, once it has one
    bool replacing_ = false;    // beside: a file is at the target, whose identity is older_
    struct stat older_ {};
    bool readable_ = false;     // in place: the older bytes can be read, and so kept
    QByteArray picture_;        // in place: the picture, collected whole before the file is touched
    int error_ = 0;
    QString failure_;
};

// Writes bytes to path through a PictureFile. Returns an empty text on success, else the
// system's reason; after a failure the file at path is as it was (PictureFile::finish).
QString writePictureFile(const QString& path, const QByteArray& bytes);
