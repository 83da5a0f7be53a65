/*
 * Implements the prompter and the opener over Qt's modal dialogs and the desktop services. Every
 * dialog takes parent_ as its parent; it is a QPointer, so once the parent is destroyed it reads
 * as null and the dialogs open unparented.
 */
#include "app/desktop.h"

#include <QDesktopServices>
#include <QFileDialog>

namespace pomwix::app {

QMessageBox::StandardButton DialogPrompter::message(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, caption, text, buttons, parent_);
    // With NoButton, Qt's own choice of default stays.
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    // exec() returns the clicked standard button as an int.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString DialogPrompter::openFileName(const QString& caption, const QString& folder, const QString& filter) {
    // The named file need not exist: opening a missing project empties the profile.
    QFileDialog dialog(parent_, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Cancelling, or a dialog that gives back no file, yields an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

QString DialogPrompter::saveFileName(const QString& caption, const QString& folder, const QString& filter) {
    // The caller asks about overwriting itself.
    return QFileDialog::getSaveFileName(parent_, caption, folder, filter, nullptr, QFileDialog::DontConfirmOverwrite);
}

QString DialogPrompter::folderName(const QString& caption, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent_, caption, folder);
}

// False when the desktop has no handler for the address.
bool DesktopOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace pomwix::app
