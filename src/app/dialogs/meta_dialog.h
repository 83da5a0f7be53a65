// The local META-tag preview: the ready <title>, keywords and description lines of the Chinese or
// the English site data, in a UTF-8 or a GB2312 flavour, with a button that copies them. Works
// without any web site; the lines come from the core (metaTagLinesGbk), the same that pomwix-cli
// meta prints.
#pragma once

#include <QDialog>

#include "profile/meta_tags.h"

class QPlainTextEdit;
class QRadioButton;

namespace pomwix::app {

class MetaDialog : public QDialog {
    Q_OBJECT
public:
    MetaDialog(MetaValues values, SiteLanguage language, QWidget* parent = nullptr);

    void setCharset(MetaCharset charset);
    MetaCharset charset() const { return charset_; }
    // The lines shown, as they are copied.
    QString text() const;
    // Puts text() on the clipboard.
    void copy();

private:
    void refresh();

    MetaValues values_;
    MetaCharset charset_ = MetaCharset::Utf8;
    QPlainTextEdit* view_ = nullptr;
    QRadioButton* utf8_ = nullptr;
    QRadioButton* gb2312_ = nullptr;
};

}  // namespace pomwix::app
