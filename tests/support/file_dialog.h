// Answering the modal file dialogs that window code opens, without ever hanging a test.
#pragma once
#include <QStringList>
#include <functional>

class QFileDialog;

namespace testfiles {

// Runs `open`, which brings up a modal file dialog, and answers that dialog: `inspect` (when
// given) sees it first, then the names in `files` are typed into its name field and the dialog
// is accepted, or it is cancelled when `files` is empty. Returns whether a dialog was seen.
//
// The names are typed rather than passed to QFileDialog::selectFile, which leaves the name field
// alone while the field has the focus: whether it has it yet depends on the window system's
// timing. Whatever modal window is still open a few seconds after the answer (the dialog
// itself, or a message box it raised) is closed with a test failure, so `open` always returns.
bool answerFileDialog(const std::function<void()>& open, const QStringList& files,
                      const std::function<void(QFileDialog*)>& inspect = {});

}  // namespace testfiles
