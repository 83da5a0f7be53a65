// The page "direct": the sitemap tools (crawl, sitemap file, robots.txt, ping).
#pragma once

#include <QWidget>

#include "app/shell.h"

namespace pomwix {
class SitemapSession;
}

namespace pomwix::app {

class TitleStrip;

class SitemapPage : public QWidget {
    Q_OBJECT
public:
    // `session` may be null (no crawler available in this build or it could not be set up).
    SitemapPage(Shell& shell, SitemapSession* session, QWidget* parent = nullptr);

    TitleStrip* titleStrip() const { return strip_; }

private:
    Shell& shell_;
    SitemapSession* session_;
    TitleStrip* strip_;
};

}  // namespace pomwix::app
