/*
 * Lays out the profile page as a title strip above the profile form and passes profile reads and
 * writes straight to the form, which holds the values.
 */
#include "app/pages/profile_page.h"

#include <QVBoxLayout>

#include "app/pages/profile_form.h"
#include "app/pages/title_strip.h"

namespace pomwix::app {

ProfilePage::ProfilePage(Shell& shell, SubmissionSession* session, QWidget* parent)
    : QWidget(parent),
      strip_(new TitleStrip(QStringLiteral("nav-profile.svg"), QStringLiteral("Label30"), QStringLiteral("信息描述"),
                            this)) {
    setObjectName(QStringLiteral("profile"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip_);
    form_ = new ProfileForm(shell, session, this);
    // Stretch factor 1 gives the form all spare height, while the strip keeps its own size.
    layout->addWidget(form_, 1);
}

SiteProfile ProfilePage::profile() const { return form_->profile(); }

void ProfilePage::showProfile(const SiteProfile& profile) { form_->setProfile(profile); }

}  // namespace pomwix::app
