/*
 * Builds the sitemap page as a vertical stack with no margins or spacing: a title strip on top
 * and, below it, either a SitemapForm that takes all remaining height or a stretch that keeps the
 * strip at the top.
 */
#include "app/pages/sitemap_page.h"

#include <QVBoxLayout>

#include "app/pages/sitemap_form.h"
#include "app/pages/title_strip.h"

namespace pomwix::app {

SitemapPage::SitemapPage(Shell& shell, SitemapSession* session, EventLoop* loop, HttpTransport* transport,
                         std::function<QString()> siteAddress, QWidget* parent)
    : QWidget(parent),
      strip_(new TitleStrip(QStringLiteral("nav-sitemap.svg"), QStringLiteral("Label41"),
                            QStringLiteral("SiteMap 生成，支持Google, Yahoo! 所有页面登录"), this)) {
    setObjectName(QStringLiteral("direct"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip_);
    // The form needs all three services, so a missing session, loop or transport leaves the page
    // with only its title strip.
    if (session != nullptr && loop != nullptr && transport != nullptr) {
        form_ = new SitemapForm(shell, *session, *loop, *transport, std::move(siteAddress), this);
        // The form gets its two submission links from the shell's link set when it is built, not
        // later.
        form_->setLinks(shell.links().googleSitemap, shell.links().yahooSubmit);
        layout->addWidget(form_, 1);
    } else {
        layout->addStretch(1);
    }
}

}  // namespace pomwix::app
