// The texts built into the program: the option help, the start banner and the user help,
// under ":/res/commandlineoptions.txt", ":/res/copyright.txt" and ":/res/help.txt".
#pragma once

// Register and unregister the texts with Qt's resource system; both return 1. The texts are
// registered before main starts and unregistered at process exit, so callers are rare.
int initResources();
int cleanupResources();
