// The page "submit": the submission run over the listed catalogue.
#pragma once

#include <QWidget>

#include "app/shell.h"
#include "submit/catalog.h"

namespace pomwix {
class SubmissionSession;
}

namespace pomwix::app {

class SubmitForm;
class TitleStrip;

class SubmitPage : public QWidget {
    Q_OBJECT
public:
    // `session` may be null when the tables could not be opened; the window then keeps the page
    // disabled.
    SubmitPage(Shell& shell, SubmissionSession* session, QWidget* parent = nullptr);

    // The title of `Label36` for a catalogue.
    static QString catalogTitle(CatalogId id);
    // Sets `Label36` to the catalogue's title.
    void showCatalogTitle(CatalogId id);

    TitleStrip* titleStrip() const { return strip_; }
    // The engine list, run settings, progress and commands; null without a session.
    SubmitForm* form() const { return form_; }

private:
    TitleStrip* strip_;
    SubmitForm* form_ = nullptr;
};

}  // namespace pomwix::app
