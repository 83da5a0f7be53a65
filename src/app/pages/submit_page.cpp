/*
 * Builds the submission page as one column: a title strip on top, then either the submission form
 * taking all remaining height or an empty stretch when no session exists. The strip starts with
 * the Cn catalogue's title, and showCatalogTitle later replaces the text in the strip's title
 * label with the chosen catalogue's title.
 */
#include "app/pages/submit_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/pages/submit_form.h"
#include "app/pages/title_strip.h"

namespace pomwix::app {

SubmitPage::SubmitPage(Shell& shell, SubmissionSession* session, QWidget* parent)
    : QWidget(parent),
      strip_(new TitleStrip(QStringLiteral("title-submit.svg"), QStringLiteral("Label36"), catalogTitle(CatalogId::Cn),
                            this)) {
    setObjectName(QStringLiteral("submit"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip_);
    // Without a session form_ stays null, so callers of form() must check it before use.
    if (session != nullptr) {
        form_ = new SubmitForm(shell, *session, this);
        layout->addWidget(form_, 1);
    } else {
        layout->addStretch(1);  // the window keeps the page disabled
    }
}

QString SubmitPage::catalogTitle(CatalogId id) {
    switch (id) {
        case CatalogId::Cn:
            return QStringLiteral("登录中文搜索引擎 -- 正常情况下建议您2个月左右登录一次");
        case CatalogId::Eng:
            return QStringLiteral("登录英文搜索引擎 -- 正常情况下建议您2个月左右登录一次");
        case CatalogId::Ffa:
            return QStringLiteral("登录FFA优化网站排名 -- 您可将所有页面频繁登录 以获得更好的网站排名");
    }
    // Reached only for a value outside the three listed enumerators; the title is then empty.
    return {};
}

void SubmitPage::showCatalogTitle(CatalogId id) { strip_->titleLabel()->setText(catalogTitle(id)); }

}  // namespace pomwix::app
