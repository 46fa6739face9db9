// The files a run reads (its image, prediction and spot files), as against the file an export
// would write.
#pragma once
#include <QString>
#include <string>

#include "command_line.h"

// Whether both paths, as the command line gives them, name one existing file: the same device and
// inode, links followed, so that any link, relative path or ".." to it counts. A path that names
// nothing yet is no file at all.
bool sameExistingFile(const std::string& a, const std::string& b);

// Which of the run's inputs the export path names ("it is the image being shown", and likewise for
// a prediction or spot file), or an empty text when it names none of them.
QString inputAtExportPath(const StartupOptions& options);
