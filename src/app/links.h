// The web addresses the window opens: the maker's pages and the two search engines' sitemap
// pages. They are settings of the application ("links/..." in the organisation's settings);
// the maker's defaults come from the hidden texts, deciphered when the links are read.
#pragma once

#include <QSettings>
#include <QUrl>

#include "profile/hidden_text.h"

namespace pomwix::app {

struct Links {
    QUrl makerSite;      // N12, the about box's banner and maker line
    QUrl faq;            // N11: the maker's site, page "/pomwix/faq.htm"
    QUrl support;        // n111
    QUrl googleSitemap;  // the sitemap page's Google picture
    QUrl yahooSubmit;    // the sitemap page's Yahoo! picture

    // Reads the settings; a missing or empty key takes its default.
    static Links load(QSettings& settings, const HiddenTextSettings& hidden);
    static Links defaults(const HiddenTextSettings& hidden);
};

// The application's own settings (organisation "tarnolin", application "pomwix").
QString settingsOrganization();
QString settingsApplication();

// Brings the "version" marker of `settings` up to date; false when it could not be written.
bool updateVersionMarker(QSettings& settings);

}  // namespace pomwix::app
