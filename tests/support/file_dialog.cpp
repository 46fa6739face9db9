#include "file_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace testfiles {

namespace {

// Long enough for a busy machine to open the dialog or act on the answer.
constexpr qint64 kDialogWaitMs = 20000;

void closeModal(QWidget* modal)
{
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

}  // namespace

bool answerFileDialog(const std::function<void()>& open, const QStringList& files,
                      const std::function<void(QFileDialog*)>& inspect)
{
    bool seen = false;
    QElapsedTimer sinceStep;
    sinceStep.start();
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!seen && dialog && dialog->isVisible()) {
            seen = true;
            sinceStep.restart();
            if (inspect)
                inspect(dialog);
            if (files.isEmpty()) {
                dialog->reject();
                return;
            }
            auto* nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!nameField) {
                ADD_FAILURE() << "the file dialog has no name field";
                dialog->reject();
                return;
            }
            // Each name in double quotes, the form the dialog reads for one name or several.
            QStringList quoted;
            for (const QString& file : files)
                quoted << '"' + file + '"';
            nameField->setText(quoted.join(' '));
            // Queued: accepting may open a modal message box, whose event loop must not run
            // inside this timer's slot, or the timer could not fire again to close it.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return;
        }
        if (sinceStep.elapsed() > kDialogWaitMs) {
            ADD_FAILURE() << "a modal window stayed open: " << modal->metaObject()->className() << " \""
                          << modal->windowTitle().toStdString() << '"';
            sinceStep.restart();
            closeModal(modal);
        }
    });
    timer.start();
    open();
    timer.stop();
    return seen;
}

}  // namespace testfiles
