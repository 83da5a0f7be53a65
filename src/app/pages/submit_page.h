// The page "submit": the submission run over the listed catalogue.
#pragma once

#include <QWidget>

#include "app/shell.h"
#include "submit/catalog.h"

namespace pomwix {
class SubmissionSession;
}

namespace pomwix::app {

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

private:
    Shell& shell_;
    SubmissionSession* session_;
    TitleStrip* strip_;
};

}  // namespace pomwix::app
