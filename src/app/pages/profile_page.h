// The page "profile": the site profile that every submission sends.
#pragma once

#include <QWidget>

#include "app/shell.h"
#include "profile/site_profile.h"

namespace pomwix {
class SubmissionSession;
}

namespace pomwix::app {

class ProfileForm;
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
    // The fields, the project-file commands and the META tools.
    ProfileForm* form() const { return form_; }

private:
    TitleStrip* strip_;
    ProfileForm* form_;
};

}  // namespace pomwix::app
