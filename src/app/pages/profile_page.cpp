#include "app/pages/profile_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/pages/title_strip.h"
#include "session/submission_session.h"

namespace pomwix::app {

ProfilePage::ProfilePage(Shell& shell, SubmissionSession* session, QWidget* parent)
    : QWidget(parent), shell_(shell), session_(session),
      strip_(new TitleStrip(QStringLiteral("nav-profile.svg"), QStringLiteral("Label30"), QStringLiteral("信息描述"), this)) {
    setObjectName(QStringLiteral("profile"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip_);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("profileBody"));
    layout->addWidget(body, 1);
}

SiteProfile ProfilePage::profile() const { return profile_; }

void ProfilePage::showProfile(const SiteProfile& profile) {
    profile_ = profile;
    if (session_ != nullptr) session_->setProfile(profile_);
}

}  // namespace pomwix::app
