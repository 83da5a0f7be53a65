// The page "direct": the sitemap tools (crawl, sitemap file, robots.txt, IndexNow or ping).
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "app/shell.h"

namespace pomwix {
class EventLoop;
class HttpTransport;
class SitemapSession;
}  // namespace pomwix

namespace pomwix::app {

class SitemapForm;
class TitleStrip;

class SitemapPage : public QWidget {
    Q_OBJECT
public:
    // `session`, `loop` and `transport` may be null (a window built without the crawler); the page
    // then shows only its title. They must outlive the page. `siteAddress` gives the profile's
    // `url` as it stands when a crawl starts.
    SitemapPage(Shell& shell, SitemapSession* session, EventLoop* loop, HttpTransport* transport,
                std::function<QString()> siteAddress, QWidget* parent = nullptr);

    TitleStrip* titleStrip() const { return strip_; }
    SitemapForm* form() const { return form_; }

private:
    TitleStrip* strip_;
    SitemapForm* form_ = nullptr;
};

}  // namespace pomwix::app
