// What a page of the main window may use of the window: the busy flag, the chosen catalogue,
// switching pages, opening documents and addresses, and asking the user. Each page gets a Shell
// and the sessions through its constructor and nothing else of the window, so a page can be built
// and tested alone. GUI thread only.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>

#include "app/links.h"
#include "submit/catalog.h"

namespace pomwix::app {

enum class Page { Profile = 0, Submit = 1, Direct = 2 };

// Message boxes and file dialogs. The window's implementation shows real modal dialogs; tests
// install one that answers from a script and records what was asked.
class Prompter {
public:
    virtual ~Prompter() = default;
    // A message box; returns the button chosen (for a box with only OK: QMessageBox::Ok).
    virtual QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) = 0;
    // File dialogs; an empty result means cancelled.
    virtual QString openFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
    virtual QString folderName(const QString& caption, const QString& folder) = 0;
};

// Hands a document or a web address to the desktop (the browser, the file manager). Tests replace
// it with one that records what was opened.
class Opener {
public:
    virtual ~Opener() = default;
    virtual bool open(const QUrl& url) = 0;
};

class Shell {
public:
    virtual ~Shell() = default;
    // A run or a list load is in progress: navigation and closing wait.
    virtual bool busy() const = 0;
    // The catalogue chosen by the navigation buttons.
    virtual CatalogId catalog() const = 0;
    virtual void showPage(Page page) = 0;
    // Opens a document of the installed data folder (help.htm, ...) or any address.
    virtual void openDocument(const QString& fileName) = 0;
    virtual void openAddress(const QUrl& url) = 0;
    // The web addresses of the maker and of the search engines' sitemap pages (settings). The
    // window answers with its settings; a shell that does not care gets the built-in defaults.
    virtual const Links& links() const {
        static const Links defaults = Links::defaults(HiddenTextSettings::defaults());
        return defaults;
    }
    virtual Prompter& prompter() = 0;
    // A short note in the window's status area (e.g. why typing stopped).
    virtual void showStatus(const QString& text) = 0;
};

}  // namespace pomwix::app
