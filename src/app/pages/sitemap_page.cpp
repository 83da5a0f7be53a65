#include "app/pages/sitemap_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/pages/title_strip.h"

namespace pomwix::app {

SitemapPage::SitemapPage(Shell& shell, SitemapSession* session, QWidget* parent)
    : QWidget(parent), shell_(shell), session_(session),
      strip_(new TitleStrip(QStringLiteral("nav-sitemap.svg"), QStringLiteral("Label41"),
                            QStringLiteral("SiteMap 生成，支持Google, Yahoo! 所有页面登录"), this)) {
    setObjectName(QStringLiteral("direct"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip_);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("directBody"));
    layout->addWidget(body, 1);
}

}  // namespace pomwix::app
