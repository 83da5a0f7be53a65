/*
 * Shows the META lines for one set of site values and rebuilds them from metaTagLinesGbk whenever
 * the charset changes. The radio buttons and setCharset keep charset_ and the checked button in
 * step. The lines come as code page 936 bytes and are converted for display; text() and copy()
 * give back exactly what the view holds.
 */
#include "app/dialogs/meta_dialog.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/code_page_text.h"
#include "platform/codepage.h"

namespace pomwix::app {

MetaDialog::MetaDialog(MetaValues values, SiteLanguage language, QWidget* parent)
    : QDialog(parent), values_(std::move(values)) {
    setObjectName(QStringLiteral("MetaDialog"));
    // The language only picks the title; the lines depend on the values and the charset.
    setWindowTitle(language == SiteLanguage::Chinese ? QStringLiteral("中文META标记") : QStringLiteral("英文META标记"));

    auto* intro = new QLabel(QStringLiteral("把下面几行放进网页的 <head> 部分。网页以哪种编码保存，就选哪种："));
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);

    utf8_ = new QRadioButton(QStringLiteral("UTF-8"));
    utf8_->setObjectName(QStringLiteral("metaUtf8"));
    gb2312_ = new QRadioButton(QStringLiteral("GB2312"));
    gb2312_->setObjectName(QStringLiteral("metaGb2312"));
    // The group makes the two buttons exclusive, so turning on GB2312 turns UTF-8 off.
    auto* group = new QButtonGroup(this);
    group->addButton(utf8_);
    group->addButton(gb2312_);
    // Checked before the connect below, so no signal fires during construction; refresh() at the
    // end fills the view.
    utf8_->setChecked(true);
    // Only the UTF-8 button is connected: turning GB2312 on turns UTF-8 off, and the signal then
    // arrives with false.
    connect(utf8_, &QRadioButton::toggled, this,
            [this](bool on) { setCharset(on ? MetaCharset::Utf8 : MetaCharset::Gb2312); });
    auto* flavours = new QHBoxLayout;
    flavours->addWidget(utf8_);
    flavours->addWidget(gb2312_);
    flavours->addStretch(1);

    view_ = new QPlainTextEdit;
    view_->setObjectName(QStringLiteral("metaText"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    auto* buttons = new QDialogButtonBox;
    auto* copyButton = buttons->addButton(QStringLiteral("复制"), QDialogButtonBox::ActionRole);
    copyButton->setObjectName(QStringLiteral("metaCopy"));
    auto* closeButton = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    closeButton->setObjectName(QStringLiteral("metaClose"));
    connect(copyButton, &QPushButton::clicked, this, &MetaDialog::copy);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(flavours);
    layout->addWidget(view_, 1);
    layout->addWidget(buttons);
    resize(560, 260);
    refresh();
}

void MetaDialog::setCharset(MetaCharset charset) {
    charset_ = charset;
    (charset == MetaCharset::Utf8 ? utf8_ : gb2312_)->setChecked(true);
    refresh();
}

// Read back from the view, so it is exactly the trimmed text shown.
QString MetaDialog::text() const { return view_->toPlainText(); }

void MetaDialog::copy() { QGuiApplication::clipboard()->setText(text()); }

// Leading and trailing whitespace of the generated lines is trimmed.
void MetaDialog::refresh() { view_->setPlainText(textFromGbk(metaTagLinesGbk(values_, charset_)).trimmed()); }

}  // namespace pomwix::app
