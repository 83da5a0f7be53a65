// The body of the profile page: the tabbed notebook `TabbedNotebook2` with the contact group, the
// Chinese and the English site data, the two META buttons and the byte counters of the limited
// boxes. The page's title strip and the window around it are not part of it.
//
// The form mirrors its boxes in a SiteProfile that every edit updates at once, so profile() is
// always what the boxes show, and hands it to the submission session (when there is one) on every
// edit. Typing obeys the byte limits of code page 936 and refuses what that code page cannot hold.
// GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <vector>

#include "profile/meta_tags.h"
#include "profile/profile_fields.h"
#include "platform/result.h"
#include "profile/site_profile.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pomwix {
class SubmissionSession;
}

namespace pomwix::app {

class Shell;

class ProfileForm : public QWidget {
    Q_OBJECT
public:
    // `session` may be null (the window opens even when the tables cannot be opened); it must
    // outlive the form otherwise.
    ProfileForm(Shell& shell, SubmissionSession* session, QWidget* parent = nullptr);
    ~ProfileForm() override;

    // The current values of the boxes, code page 936 bytes.
    SiteProfile profile() const { return profile_; }
    // Replaces every box's text. Bytes the code page cannot read show as U+FFFD but stay stored
    // unchanged until the box is edited.
    void setProfile(const SiteProfile& profile);

    // The settings file: the start-up restore (titles and descriptions cut, empty addresses shown as
    // "http://www.") and the save at close. A file that cannot be read leaves an empty profile and
    // gives the error for the window to tell once it is up; a failed save is a message box naming
    // the file.
    Status loadSettings(const std::filesystem::path& file);
    bool saveSettings(const std::filesystem::path& file);

    // The File menu commands "打开项目" and "保存项目".
    void openProject();
    void saveProject();

    // While a run is in progress every box is read-only and `category` disabled.
    void setRunLocked(bool locked);
    bool runLocked() const { return runLocked_; }

    // The META buttons: the generator page in the browser, and the local preview dialog.
    void openMetaGenerator(SiteLanguage language);
    void showMetaPreview(SiteLanguage language);

    // Keys of the application settings (organisation "tarnolin", application "pomwix").
    static QString projectFolderKey() { return QStringLiteral("profile/projectFolder"); }
    static QString metaGeneratorKey() { return QStringLiteral("profile/metaGeneratorAddress"); }

Q_SIGNALS:
    // After any change of the values (typing, pasting, loading).
    void profileEdited();
    // After `url` or `engurl` changed: this run's failures can no longer be resubmitted.
    void siteAddressEdited();

private:
    struct Field;

    QWidget* buildContactGroup();
    QWidget* buildSiteGroup(ProfileGroup group);
    QWidget* buildMetaRow();
    Field& addField(std::string_view name);
    Field* field(std::string_view name);

    void onLineChanged(Field& field);
    void onMemoChanged(Field& field);
    void commit(Field& field, const QString& text);
    void updateCounter(const Field& field);
    void addressChanged();
    QString projectFolder() const;
    void rememberProjectFolder(const QString& file);

    Shell& shell_;
    SubmissionSession* session_;
    std::vector<std::unique_ptr<Field>> fields_;  // in the order of kProfileFieldInfo
    SiteProfile profile_;
    bool loading_ = false;
    bool runLocked_ = false;
};

}  // namespace pomwix::app
