/*
 * Reads the window's web addresses from the application settings, falling back to defaults. The
 * maker and support defaults are deciphered from the hidden texts with their key phrase and
 * converted from code page 936. The FAQ default is derived from the maker site. The file also
 * names the settings' organisation and application and keeps the "version" marker current.
 */
#include "app/links.h"

#include <string>

#include "platform/codepage.h"
#include "profile/settings_file.h"

namespace pomwix::app {
namespace {

QUrl hiddenAddress(const std::string& stored, const HiddenTextSettings& hidden) {
    const std::string plain = DecodeHiddenText(stored, hidden.keyPhrase);
    // Bytes the code page does not hold are replaced rather than failing the conversion.
    return QUrl(QString::fromStdString(gbkToUtf8Lossy(plain)));
}

QUrl setting(QSettings& settings, const char* key, const QUrl& fallback) {
    const QString value = settings.value(QLatin1String(key)).toString().trimmed();
    // A missing or blank key, or a text that does not parse as a valid address, takes the
    // fallback.
    if (value.isEmpty()) return fallback;
    const QUrl url(value);
    return url.isValid() ? url : fallback;
}

}  // namespace

Links Links::defaults(const HiddenTextSettings& hidden) {
    Links l;
    l.makerSite = hiddenAddress(hidden.makerSiteAddress, hidden);
    l.support = hiddenAddress(hidden.supportAddress, hidden);
    // The absolute path replaces the maker site's own path; its scheme and host stay.
    l.faq = l.makerSite.resolved(QUrl(QStringLiteral("/pomwix/faq.htm")));
    l.googleSitemap = QUrl(QStringLiteral("https://www.google.com/webmasters/sitemaps/login?hl=zh_CN"));
    l.yahooSubmit = QUrl(QStringLiteral("http://submit.search.yahoo.com/free/request"));
    return l;
}

Links Links::load(QSettings& settings, const HiddenTextSettings& hidden) {
    // Defaults are deciphered on every load, even when every key is set.
    const Links d = defaults(hidden);
    Links l;
    l.makerSite = setting(settings, "links/makerSite", d.makerSite);
    l.faq = setting(settings, "links/faq", d.faq);
    l.support = setting(settings, "links/support", d.support);
    l.googleSitemap = setting(settings, "links/googleSitemap", d.googleSitemap);
    l.yahooSubmit = setting(settings, "links/yahooSubmit", d.yahooSubmit);
    return l;
}

QString settingsOrganization() { return QStringLiteral("tarnolin"); }
QString settingsApplication() { return QStringLiteral("pomwix"); }

bool updateVersionMarker(QSettings& settings) {
    const QVariant stored = settings.value(QStringLiteral("version"));
    std::optional<std::string> current;
    // A missing key gives no current value, and updatedVersionMarker receives nullopt.
    if (stored.isValid()) current = stored.toString().toStdString();
    const std::string next = updatedVersionMarker(current ? std::optional<std::string_view>(*current) : std::nullopt);
    // An unchanged marker is not written again and counts as success.
    if (current && *current == next) return true;
    settings.setValue(QStringLiteral("version"), QString::fromStdString(next));
    // sync() writes now, so that status() reports a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace pomwix::app
