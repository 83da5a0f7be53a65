// The real Prompter and Opener of the window: modal message boxes and file dialogs, and the
// desktop's handler for documents and addresses.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/shell.h"

namespace pomwix::app {

class DialogPrompter final : public Prompter {
public:
    // Dialogs are centred over `parent` (may be set later).
    void setParent(QWidget* parent) { parent_ = parent; }
    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString folderName(const QString& caption, const QString& folder) override;

private:
    QPointer<QWidget> parent_;
};

class DesktopOpener final : public Opener {
public:
    bool open(const QUrl& url) override;
};

}  // namespace pomwix::app
