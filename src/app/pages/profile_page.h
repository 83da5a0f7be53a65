// The page "profile": the site profile that every submission sends.
#pragma once

#include <QWidget>

#include "app/shell.h"
#include "profile/site_profile.h"

namespace pomwix {
class SubmissionSession;
}

namespace pomwix::app {

class TitleStrip;

class ProfilePage : public QWidget {
    Q_OBJECT
public:
    // `session` may be null when the tables could not be opened.
    ProfilePage(Shell& shell, SubmissionSession* session, QWidget* parent = nullptr);

    // The profile as the page's fields hold it now (saved at close), and the start-up restore.
    SiteProfile profile() const;
    void showProfile(const SiteProfile& profile);

    TitleStrip* titleStrip() const { return strip_; }

private:
    Shell& shell_;
    SubmissionSession* session_;
    TitleStrip* strip_;
    SiteProfile profile_;
};

}  // namespace pomwix::app
