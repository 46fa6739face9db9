/*
 * Compares the export path with each input by device and inode, and names the first input it
 * matches, checking the image, then the prediction files, then the spot files.
 */
#include "input_files.h"

#include <sys/stat.h>

bool sameExistingFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

QString inputAtExportPath(const StartupOptions& options)
{
    const std::string& exportFile = options.exportFile;
    // An empty image path is skipped rather than looked up, and the first match wins, so a path
    // that is both the image and a prediction file is reported as the image.
    if (!options.imageFile.empty() && sameExistingFile(exportFile, options.imageFile))
        return "it is the image being shown";
    for (const std::string& file : options.predictionFiles)
        if (sameExistingFile(exportFile, file))
            return "it is the prediction file being shown";
    for (const std::string& file : options.spotFiles)
        if (sameExistingFile(exportFile, file))
            return "it is the spot file being shown";
    return QString();
}
