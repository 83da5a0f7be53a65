/*
 * Builds the profile form: one tab holding the contact group, the Chinese and English site groups
 * and a row of META buttons, with one Field for each box built from kProfileFieldInfo. Every
 * change of a box runs filterEdit against that box's last accepted text, so a box holds only text
 * that code page 936 can store within the field's byte limit. commit writes the resulting bytes
 * into profile_, updates the counter and hands profile_ to the session. setProfile fills the boxes
 * from outside with loading_ set, so the change handlers stay quiet. Project files, the settings
 * file and META generation all work on profile_, not on the boxes.
 */
#include "app/pages/profile_form.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include "app/code_page_text.h"
#include "app/dialogs/meta_dialog.h"
#include "app/shell.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "profile/profile_fields.h"
#include "profile/project_file.h"
#include "profile/settings_file.h"
#include "session/submission_session.h"

namespace pomwix::app {
namespace {

// Code page 936 bytes of one character (a code point); 0 when the code page cannot hold it. In a
// description a line break is CR LF, two bytes.
std::size_t gbkCost(char32_t cp, bool crlf) {
    // A newline costs 2 in descriptions because toGbk stores it as CR LF. ASCII costs one byte
    // without conversion. Any other character is converted alone, so a Chinese character the code
    // page holds costs 2 and one it cannot hold costs 0.
    if (cp == U'\n') return crlf ? 2 : 1;
    if (cp < 0x80) return 1;
    auto gbk = utf8ToGbk(QString::fromUcs4(&cp, 1).toStdString());
    return gbk ? gbk->size() : 0;
}

// A box's text as the profile holds it. Text the code page cannot hold never gets into a box by
// typing; only U+FFFD shown for damaged loaded bytes can, and it is left out here.
std::string toGbk(const QString& text, bool crlf) {
    QString withBreaks = text;
    // Line breaks become CR LF before conversion when crlf is set. The whole text is converted in
    // one go, and only when that fails is each code point converted alone, with the failing ones
    // dropped.
    if (crlf) withBreaks.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (auto gbk = utf8ToGbk(withBreaks.toStdString())) return std::move(gbk).value();
    std::string out;
    for (char32_t cp : withBreaks.toUcs4()) {
        if (auto gbk = utf8ToGbk(QString::fromUcs4(&cp, 1).toStdString())) out += *gbk;
    }
    return out;
}

std::size_t gbkSize(const QString& text, bool crlf) {
    // Counts the bytes toGbk would give without building them. On the fast path this is the
    // converted size plus one byte per newline for the CR LF growth. For example, "ab\n中" with
    // crlf converts to 5 bytes, plus 1, giving 6.
    if (auto gbk = utf8ToGbk(text.toStdString()))
        return gbk->size() + (crlf ? static_cast<std::size_t>(text.count(QLatin1Char('\n'))) : 0);
    std::size_t n = 0;
    // The fallback sums per-character costs, so characters the code page cannot hold add nothing,
    // just as toGbk drops them.
    for (char32_t cp : text.toUcs4()) n += gbkCost(cp, crlf);
    return n;
}

// What becomes of an edit of a box: the text before and after it and the limit decide.
struct EditOutcome {
    enum Kind { Accepted, Cut, Refused } kind = Accepted;
    QString text;     // the box's new text
    int cursor = 0;   // where the cursor goes (after the inserted text)
    QString refused;  // the character the code page cannot hold
};

// The edit is taken as the insertion between the common prefix and the common suffix of the two
// texts. Inserted text holding a character code page 936 cannot hold is refused whole; inserted
// text beyond the byte limit is cut at the last whole character that fits.
EditOutcome filterEdit(const QString& before, const QString& after, std::size_t limit, bool crlf) {
    EditOutcome out;
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    // Never start the insertion inside a surrogate pair.
    if (prefix > 0 && prefix < after.size() && after[prefix].isLowSurrogate()) --prefix;
    qsizetype suffix = 0;
    // The suffix may use at most shorter - prefix characters, so prefix and suffix never overlap.
    // For example, "abc" to "abXc" gives prefix 2, suffix 1 and inserted "X".
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    // The suffix must not begin on the low half of a pair; shrinking it moves the whole pair into
    // the insertion.
    if (suffix > 0 && after.size() - suffix > prefix && after[after.size() - suffix].isLowSurrogate()) --suffix;
    const QString inserted = after.mid(prefix, after.size() - suffix - prefix);
    // The untouched text; its bytes count against the limit before the insertion gets any budget.
    const QString kept = before.left(prefix) + before.right(suffix);

    out.text = after;
    out.cursor = static_cast<int>(prefix + inserted.size());
    // A pure deletion, such as "abc" to "ac", leaves inserted empty and is always accepted, even
    // when the remaining text is over the limit.
    if (inserted.isEmpty()) return out;

    // The code points of `inserted` one by one, with their width in UTF-16 units.
    const auto forEachCharacter = [&inserted](auto&& visit) {
        for (qsizetype i = 0; i < inserted.size();) {
            char32_t cp = inserted[i].unicode();
            qsizetype width = 1;
            if (inserted[i].isHighSurrogate() && i + 1 < inserted.size() && inserted[i + 1].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(inserted[i], inserted[i + 1]);
                width = 2;
            }
            // visit returns false to stop the walk early.
            if (!visit(i, width, cp)) return;
            i += width;
        }
    };

    // One conversion of the whole insertion decides in the common case; the character that the code
    // page cannot hold is looked for only when it fails.
    const auto whole = utf8ToGbk(inserted.toStdString());
    if (!whole) {
        out.kind = EditOutcome::Refused;
        // On refusal the box goes back to the text before the edit, with the cursor where the
        // insertion began. The walk then records the first character that gbkCost gives 0 for, so
        // the status message can name it.
        out.text = before;
        out.cursor = static_cast<int>(prefix);
        forEachCharacter([&](qsizetype i, qsizetype width, char32_t cp) {
            if (gbkCost(cp, crlf) != 0) return true;
            out.refused = inserted.mid(i, width);
            return false;
        });
        return out;
    }
    // A limit of 0 means the field has no byte limit.
    if (limit == 0) return out;
    const std::size_t used = gbkSize(kept, crlf);
    // The budget is 0 when the kept text already reaches the limit, for instance after loading an
    // over-long address.
    const std::size_t budget = used >= limit ? 0 : limit - used;
    // The whole conversion counts LF as one byte, so each inserted newline adds one more for CR
    // LF.
    const std::size_t needed = whole->size() + (crlf ? static_cast<std::size_t>(inserted.count(QLatin1Char('\n'))) : 0);
    if (needed <= budget) return out;

    // Keep the whole characters that fit.
    std::size_t spent = 0;
    // Example: limit 50, kept text of 46 bytes, inserting "中文字" (6 bytes). The budget is 4, the
    // first two characters fit, fits is 2, and the cursor lands after "中文".
    qsizetype fits = 0;
    forEachCharacter([&](qsizetype i, qsizetype width, char32_t cp) {
        const std::size_t cost = gbkCost(cp, crlf);
        if (spent + cost > budget) return false;
        spent += cost;
        fits = i + width;
        return true;
    });
    out.kind = EditOutcome::Cut;
    // The rest of the insertion is dropped, and the text before and after the edit is kept.
    out.text = after.left(prefix) + inserted.left(fits) + after.right(suffix);
    out.cursor = static_cast<int>(prefix + fits);
    return out;
}

// The file filter shared by the open and save project dialogs.
QString projectFilter() { return QStringLiteral("*.pomwix"); }

std::filesystem::path toPath(const QString& file) {
    // The path is built from the name's bytes in the local 8-bit encoding that QFile::encodeName
    // gives.
    return std::filesystem::path(QFile::encodeName(file).toStdString());
}

// Each call opens the per-user settings store under the same organization and application names;
// the project folder and the META generator address are kept in it.
QSettings appSettings() { return QSettings(QStringLiteral("tarnolin"), QStringLiteral("pomwix")); }

}  // namespace

// One box of the form. Exactly one of line and memo is the text editor, and for `category` line is
// the combo's own editor. accepted is the text that filterEdit measures the next edit against.
struct ProfileForm::Field {
    const ProfileFieldInfo* info = nullptr;
    QLineEdit* line = nullptr;       // one-line boxes, and the editor of `category`
    QPlainTextEdit* memo = nullptr;  // descriptions
    QComboBox* combo = nullptr;      // `category`
    QLabel* counter = nullptr;       // "34/50" beside a limited box
    QString accepted;                // the box's text as last accepted

    QString text() const {
        if (memo) return memo->toPlainText();
        return line->text();
    }
};

ProfileForm::ProfileForm(Shell& shell, SubmissionSession* session, QWidget* parent)
    : QWidget(parent), shell_(shell), session_(session) {
    setObjectName(QStringLiteral("ProfileForm"));
    auto* notebook = new QTabWidget(this);
    notebook->setObjectName(QStringLiteral("TabbedNotebook2"));
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("profileTab"));
    notebook->addTab(tab, QStringLiteral("　填写资料　"));

    auto* columns = new QHBoxLayout(tab);
    columns->setContentsMargins(6, 6, 6, 6);
    columns->setSpacing(8);
    // The groups are built first, and addField appends each field in build order.
    columns->addWidget(buildContactGroup(), 4);
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    right->addWidget(buildSiteGroup(ProfileGroup::Chinese));
    right->addWidget(buildSiteGroup(ProfileGroup::English));
    right->addWidget(buildMetaRow());
    columns->addLayout(right, 6);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(notebook);

    // Order the fields as the table does, so that every loop sees them alike.
    std::vector<std::unique_ptr<Field>> ordered;
    // Reorders fields_ to match kProfileFieldInfo. Moving a unique_ptr leaves a null behind, and
    // the `f &&` test skips those nulls.
    for (const ProfileFieldInfo& info : kProfileFieldInfo) {
        for (auto& f : fields_)
            if (f && f->info == &info) ordered.push_back(std::move(f));
    }
    fields_ = std::move(ordered);

    // The category box starts on its first entry, as the list shows it before any restore.
    for (auto& f : fields_) {
        // Each box's starting text becomes accepted and is stored in profile_, so the first edit
        // is measured against it and the category's first entry is in the profile from the start.
        f->accepted = f->text();
        profile_.*(f->info->member) = toGbk(f->accepted, f->info->multiline);
        updateCounter(*f);
    }
}

ProfileForm::~ProfileForm() = default;

// Creates the box for one table entry according to its kind: `category` gets an editable list that
// never inserts typed text as an entry, multiline entries get a plain text memo, and the rest get
// a line edit. A byte counter is made only for entries with a typing limit.
ProfileForm::Field& ProfileForm::addField(std::string_view name) {
    auto f = std::make_unique<Field>();
    f->info = findProfileField(name);
    Q_ASSERT(f->info);
    // The Field lives on the heap and only its unique_ptr moves when fields_ is reordered, so the
    // reference captured by the lambdas below stays valid.
    Field& ref = *f;
    const QString objectName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QString hint = QString::fromUtf8(ref.info->hint.data(), static_cast<qsizetype>(ref.info->hint.size()));
    if (name == "category") {
        ref.combo = new QComboBox;
        ref.combo->setObjectName(objectName);
        ref.combo->setEditable(true);
        ref.combo->setInsertPolicy(QComboBox::NoInsert);
        ref.combo->addItems({QStringLiteral("Business"), QStringLiteral("Computers"), QStringLiteral("Education"),
                             QStringLiteral("Entertainment"), QStringLiteral("Government"), QStringLiteral("Personal"),
                             QStringLiteral("Miscellaneous")});
        ref.combo->setCurrentIndex(0);
        ref.line = ref.combo->lineEdit();
        // Typing, a choice from the list and an inline completion all change the editor's text.
        connect(ref.line, &QLineEdit::textChanged, this, [this, &ref] { onLineChanged(ref); });
    } else if (ref.info->multiline) {
        ref.memo = new QPlainTextEdit;
        ref.memo->setObjectName(objectName);
        // Tab moves focus to the next box instead of inserting a tab character, which the profile
        // bytes would otherwise carry.
        ref.memo->setTabChangesFocus(true);
        ref.memo->setPlaceholderText(hint);
        connect(ref.memo, &QPlainTextEdit::textChanged, this, [this, &ref] { onMemoChanged(ref); });
    } else {
        ref.line = new QLineEdit;
        ref.line->setObjectName(objectName);
        ref.line->setPlaceholderText(hint);
        // Every change, also by undo, drag and drop or a completer; the form's own changes are
        // made with loading_ set.
        connect(ref.line, &QLineEdit::textChanged, this, [this, &ref] { onLineChanged(ref); });
    }
    // Tooltip and status tip go on the outer widget: the combo itself for `category`.
    QWidget* box = ref.combo  ? static_cast<QWidget*>(ref.combo)
                   : ref.memo ? static_cast<QWidget*>(ref.memo)
                              : static_cast<QWidget*>(ref.line);
    box->setToolTip(hint);
    box->setStatusTip(hint);
    if (ref.info->typingLimit != 0) {
        ref.counter = new QLabel;
        ref.counter->setObjectName(objectName + QStringLiteral("Bytes"));
        ref.counter->setToolTip(QStringLiteral("已用字节数 / 上限（GB2312 编码，一个汉字占 2 字节）"));
        ref.counter->setAlignment(Qt::AlignLeft | (ref.info->multiline ? Qt::AlignTop : Qt::AlignVCenter));
        // Wide enough for "200/200", so the label does not change width as the count grows.
        ref.counter->setMinimumWidth(ref.counter->fontMetrics().horizontalAdvance(QStringLiteral("200/200")) + 2);
    }
    fields_.push_back(std::move(f));
    return ref;
}

// Linear search by table name; returns nullptr when no field has that name.
ProfileForm::Field* ProfileForm::field(std::string_view name) {
    for (auto& f : fields_)
        if (f->info->name == name) return f.get();
    return nullptr;
}

namespace {
QLabel* fieldLabel(const ProfileFieldInfo& info, QWidget* buddy) {
    auto* label = new QLabel(QString::fromUtf8(info.label.data(), static_cast<qsizetype>(info.label.size())));
    label->setObjectName(QString::fromUtf8(info.name.data(), static_cast<qsizetype>(info.name.size())) +
                         QStringLiteral("Label"));
    // The buddy ties the label to its box.
    label->setBuddy(buddy);
    // The editor inside an editable list is an input of its own: it carries the label's text too.
    if (auto* combo = qobject_cast<QComboBox*>(buddy); combo != nullptr && combo->lineEdit() != nullptr)
        combo->lineEdit()->setAccessibleName(label->text());
    return label;
}
QString groupCaption(ProfileGroup group) {
    const std::string_view caption = profileGroupCaption(group);
    return QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
}
}  // namespace

// Adds each Contact entry of the table in table order, one grid row each, then a stretch row that
// keeps them at the top of the group.
QWidget* ProfileForm::buildContactGroup() {
    auto* group = new QGroupBox(groupCaption(ProfileGroup::Contact));
    group->setObjectName(QStringLiteral("GroupBox8"));
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(3);
    int row = 0;
    for (const ProfileFieldInfo& info : kProfileFieldInfo) {
        if (info.group != ProfileGroup::Contact) continue;
        Field& f = addField(info.name);
        QWidget* box = f.combo ? static_cast<QWidget*>(f.combo) : static_cast<QWidget*>(f.line);
        grid->addWidget(fieldLabel(info, box), row, 0);
        grid->addWidget(box, row, 1);
        ++row;
    }
    grid->setRowStretch(row, 1);
    return group;
}

// Builds one site group from the table entries of that group, with the box in column 1 taking the
// spare width and the counter, when there is one, in column 2.
QWidget* ProfileForm::buildSiteGroup(ProfileGroup which) {
    auto* group = new QGroupBox(groupCaption(which));
    group->setObjectName(which == ProfileGroup::Chinese ? QStringLiteral("GroupBox3") : QStringLiteral("GroupBox14"));
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(3);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const ProfileFieldInfo& info : kProfileFieldInfo) {
        if (info.group != which) continue;
        Field& f = addField(info.name);
        QWidget* box = f.memo ? static_cast<QWidget*>(f.memo) : static_cast<QWidget*>(f.line);
        if (f.memo) {
            // The height is three text lines plus 10 pixels.
            f.memo->setFixedHeight(f.memo->fontMetrics().lineSpacing() * 3 + 10);
        }
        QLabel* label = fieldLabel(info, box);
        if (f.memo) label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
        if (f.counter) grid->addWidget(f.counter, row, 2);
        ++row;
    }
    return group;
}

// Two pairs of buttons, Chinese then English: the first button of a pair opens the web generator
// for that language, and the second shows the tags built locally in a dialog.
QWidget* ProfileForm::buildMetaRow() {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("metaRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto addPair = [this, layout](const QString& name, const QString& caption, SiteLanguage language) {
        auto* generator = new QPushButton(caption);
        generator->setObjectName(name);
        generator->setToolTip(QStringLiteral("META标记自动生成"));
        connect(generator, &QPushButton::clicked, this, [this, language] { openMetaGenerator(language); });
        auto* preview = new QPushButton(QStringLiteral("本机生成"));
        preview->setObjectName(name + QStringLiteral("Preview"));
        preview->setToolTip(QStringLiteral("在本机生成 META 标记，可复制到网页中（不需要访问网站）"));
        connect(preview, &QPushButton::clicked, this, [this, language] { showMetaPreview(language); });
        layout->addWidget(generator);
        layout->addWidget(preview);
    };
    addPair(QStringLiteral("getgbmeta"), QStringLiteral("中文META标记自动生成"), SiteLanguage::Chinese);
    layout->addSpacing(8);
    addPair(QStringLiteral("metam2"), QStringLiteral("英文META标记自动生成"), SiteLanguage::English);
    layout->addStretch(1);
    return row;
}

// ---- Editing ----

void ProfileForm::onLineChanged(Field& f) {
    // Returns at once for the form's own changes (loading_), and when the text equals accepted.
    if (loading_) return;
    const QString text = f.line->text();
    if (text == f.accepted) return;
    // A line box has no line breaks, so crlf is false and every character counts only its own
    // bytes.
    const EditOutcome outcome = filterEdit(f.accepted, text, f.info->typingLimit, false);
    const QString label = QString::fromUtf8(f.info->label.data(), static_cast<qsizetype>(f.info->label.size()));
    if (outcome.kind == EditOutcome::Refused)
        shell_.showStatus(QStringLiteral("%1：“%2”不能用 GB2312 保存，未输入").arg(label, outcome.refused));
    else if (outcome.kind == EditOutcome::Cut)
        shell_.showStatus(QStringLiteral("%1：最多 %2 字节（GB2312，一个汉字占 2 字节），超出的部分未输入")
                              .arg(label)
                              .arg(f.info->typingLimit));
    // The filtered text is put back only when it differs from what was typed, and under loading_,
    // so this handler does not run again for its own change.
    if (outcome.text != text) {
        loading_ = true;
        f.line->setText(outcome.text);
        f.line->setCursorPosition(outcome.cursor);
        loading_ = false;
    }
    // commit runs only if the accepted text really moved; a refused insertion restores the text
    // before the edit and commits nothing.
    if (outcome.text != f.accepted) commit(f, outcome.text);
}

void ProfileForm::onMemoChanged(Field& f) {
    if (loading_) return;
    const QString text = f.memo->toPlainText();
    if (text == f.accepted) return;
    // Descriptions pass crlf, so each line break counts two bytes against the limit.
    const EditOutcome outcome = filterEdit(f.accepted, text, f.info->typingLimit, true);
    const QString label = QString::fromUtf8(f.info->label.data(), static_cast<qsizetype>(f.info->label.size()));
    if (outcome.kind == EditOutcome::Refused)
        shell_.showStatus(QStringLiteral("%1：“%2”不能用 GB2312 保存，未输入").arg(label, outcome.refused));
    else if (outcome.kind == EditOutcome::Cut)
        shell_.showStatus(
            QStringLiteral("%1：最多 %2 字节（GB2312，一个汉字占 2 字节，换行占 2 字节），超出的部分未输入")
                .arg(label)
                .arg(f.info->typingLimit));
    if (outcome.text != text) {
        loading_ = true;
        f.memo->setPlainText(outcome.text);
        QTextCursor cursor = f.memo->textCursor();
        // The cursor is clamped to the text's length before it is placed.
        cursor.setPosition(std::min<int>(outcome.cursor, static_cast<int>(outcome.text.size())));
        f.memo->setTextCursor(cursor);
        loading_ = false;
    }
    if (outcome.text != f.accepted) commit(f, outcome.text);
}

// The only path from an edit to profile_. It stores the bytes, refreshes the counter, hands the
// whole profile to the session when there is one, signals, and for the two address fields also
// announces the address change.
void ProfileForm::commit(Field& f, const QString& text) {
    f.accepted = text;
    profile_.*(f.info->member) = toGbk(text, f.info->multiline);
    updateCounter(f);
    if (session_) session_->setProfile(profile_);
    Q_EMIT profileEdited();
    if (f.info->name == "url" || f.info->name == "engurl") addressChanged();
}

void ProfileForm::updateCounter(const Field& f) {
    if (!f.counter) return;
    // Counts the stored bytes, so a line break in a description counts 2 here, as it does in
    // filterEdit.
    const std::size_t used = (profile_.*(f.info->member)).size();
    f.counter->setText(QStringLiteral("%1/%2").arg(used).arg(f.info->typingLimit));
    // A loaded address may be longer than typing allows; say so in the counter's colour.
    f.counter->setStyleSheet(used > f.info->typingLimit ? QStringLiteral("color: #b00000;") : QString());
}

void ProfileForm::addressChanged() {
    // The session is told before the signal goes out.
    if (session_) session_->siteAddressChanged();
    Q_EMIT siteAddressEdited();
}

void ProfileForm::setProfile(const SiteProfile& profile) {
    // The addresses are compared before profile_ is overwritten.
    const bool addressesChanged = profile.url != profile_.url || profile.engurl != profile_.engurl;
    loading_ = true;
    for (auto& f : fields_) {
        const std::string& bytes = profile.*(f->info->member);
        QString text = textFromGbk(bytes);
        if (f->info->multiline) {
            // Memos hold LF, so CR LF and a lone CR both become LF.
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            f->memo->setPlainText(text);
        } else if (f->combo) {
            f->combo->setCurrentText(text);
        } else {
            f->line->setText(text);
            f->line->setCursorPosition(0);
        }
        // accepted is taken from the box as shown, so the next edit is measured against what the
        // user sees.
        f->accepted = f->text();
    }
    loading_ = false;
    // profile_ takes the given bytes as they are, not the boxes' text, so bytes that cannot be
    // shown exactly are kept unchanged until the field is edited.
    profile_ = profile;
    for (auto& f : fields_) updateCounter(*f);
    if (session_) session_->setProfile(profile_);
    Q_EMIT profileEdited();
    if (addressesChanged) addressChanged();
}

// The category list is disabled outright. The other boxes become read-only, so their text can
// still be selected and copied, and are greyed while locked.
void ProfileForm::setRunLocked(bool locked) {
    runLocked_ = locked;
    for (auto& f : fields_) {
        if (f->combo) {
            f->combo->setEnabled(!locked);
            continue;
        }
        QWidget* box = f->memo ? static_cast<QWidget*>(f->memo) : static_cast<QWidget*>(f->line);
        if (f->memo)
            f->memo->setReadOnly(locked);
        else
            f->line->setReadOnly(locked);
        // A read-only box looks like an editable one in most styles: grey it so the lock shows.
        if (locked) {
            QPalette greyed = box->palette();
            greyed.setColor(QPalette::Base, greyed.color(QPalette::Window));
            box->setPalette(greyed);
        } else {
            box->setPalette(QPalette());
        }
    }
}

// ---- Settings file ----

Status ProfileForm::loadSettings(const std::filesystem::path& file) {
    // When loading fails, the boxes still receive an empty profile whose addresses
    // fillEmptyAddresses sets, and the error is returned only after the form has been filled.
    auto loaded = SubmissionSession::startupProfile(file);
    SiteProfile profile;
    if (loaded)
        profile = std::move(loaded).value();
    else
        fillEmptyAddresses(profile);
    setProfile(profile);
    if (!loaded) return loaded.error();
    return Status::success();
}

bool ProfileForm::saveSettings(const std::filesystem::path& file) {
    // Writes profile_, not the boxes. A failure is shown with the file name and the reason, and
    // false is returned.
    const Status saved = saveSettingsProfile(file, profile_);
    if (!saved) {
        shell_.prompter().message(
            QMessageBox::Warning, QStringLiteral("保存设置"),
            QStringLiteral("网站信息无法保存到设置文件 %1：%2")
                .arg(QString::fromStdString(file.string()), QString::fromStdString(saved.error().message)));
        return false;
    }
    return true;
}

// ---- Project files ----

QString ProfileForm::projectFolder() const {
    const QString folder = appSettings().value(projectFolderKey()).toString();
    // Uses the remembered folder only when it is set and still exists; otherwise the home folder.
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath();
}

void ProfileForm::rememberProjectFolder(const QString& file) {
    QSettings settings = appSettings();
    // Stores the absolute folder of the chosen file, so the next dialog opens there.
    settings.setValue(projectFolderKey(), QFileInfo(file).absolutePath());
}

namespace {
// A name typed without an extension gets ".pomwix".
QString withProjectExtension(const QString& file) {
    // For example, "site" becomes "site.pomwix", while "site.txt" is kept as it is.
    return QFileInfo(file).suffix().isEmpty() ? file + QStringLiteral(".pomwix") : file;
}
}  // namespace

void ProfileForm::openProject() {
    const QString chosen =
        shell_.prompter().openFileName(QStringLiteral("Open Project"), projectFolder(), projectFilter());
    // An empty name ends here without any change.
    if (chosen.isEmpty()) return;
    const QString file = withProjectExtension(chosen);
    rememberProjectFolder(file);
    // A name that does not exist opens as an empty profile. A file that exists but cannot be read,
    // or whose text an editor re-saved as UTF-8 (it would load garbled and be cut inside
    // characters), is reported and the boxes stay as they are.
    const std::filesystem::path path = toPath(file);
    std::error_code ec;
    // A name that does not exist loads this empty profile. exists() with an error code returns
    // false on error, so a path that cannot be checked is treated as missing too.
    Result<SiteProfile> loaded = SiteProfile{};
    if (std::filesystem::exists(path, ec)) {
        auto bytes = readFile(path);
        if (!bytes) {
            shell_.prompter().message(QMessageBox::Warning, QStringLiteral("打开项目"),
                                      QString::fromStdString(bytes.error().message));
            return;
        }
        if (looksLikeUtf8Text(*bytes)) {
            shell_.prompter().message(QMessageBox::Warning, QStringLiteral("打开项目"),
                                      QStringLiteral("%1 的文字是 UTF-8 编码，而项目文件应为 GB2312 编码，未打开。\n"
                                                     "请用文本编辑器把它另存为 GB2312（GBK）编码后再打开。")
                                          .arg(QDir::toNativeSeparators(file)));
            return;
        }
        loaded = parseProfileRecord(*bytes);
    }
    // Another site's profile: this run's failures can no longer be resubmitted, even when the
    // addresses happen to be the same (setProfile announces them only when they differ).
    const bool sameAddresses = loaded->url == profile_.url && loaded->engurl == profile_.engurl;
    setProfile(*loaded);
    if (sameAddresses) addressChanged();
}

void ProfileForm::saveProject() {
    const QString chosen =
        shell_.prompter().saveFileName(QStringLiteral("Save Project"), projectFolder(), projectFilter());
    if (chosen.isEmpty()) return;
    const QString file = withProjectExtension(chosen);
    rememberProjectFolder(file);
    if (QFileInfo::exists(file)) {
        const auto answer = shell_.prompter().message(
            QMessageBox::Question, QStringLiteral("保存项目"),
            QStringLiteral("文件已存在，是否覆盖 %1").arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        // The default button is Yes; both No and Cancel abandon the save.
        if (answer != QMessageBox::Yes) return;
    }
    // Writes profile_, the bytes the boxes last accepted.
    const Status written = writeProjectFile(toPath(file), profile_);
    if (!written)
        shell_.prompter().message(QMessageBox::Warning, QStringLiteral("保存项目"),
                                  QString::fromStdString(written.error().message));
}

// ---- META tags ----

void ProfileForm::openMetaGenerator(SiteLanguage language) {
    const QString base =
        appSettings().value(metaGeneratorKey(), QString::fromStdString(defaultMetaGeneratorBase())).toString();
    const std::string address = metaGeneratorAddress(base.toStdString(), metaValues(profile_, language));
    // The built address is taken as encoded bytes by QUrl::fromEncoded.
    shell_.openAddress(QUrl::fromEncoded(QByteArray::fromStdString(address)));
}

void ProfileForm::showMetaPreview(SiteLanguage language) {
    // The values come from profile_ at the moment of the click. The dialog is parented to the form
    // and deletes itself when closed; open() shows it window-modal and returns at once.
    auto* dialog = new MetaDialog(metaValues(profile_, language), language, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace pomwix::app
