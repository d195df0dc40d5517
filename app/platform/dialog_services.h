// Dialog services: the file dialogs and message boxes a dialog asks for, behind one seam that tests replace.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace ruvelo::app {

enum class MessageIcon { None, Error };

class DialogServices {
public:
    virtual ~DialogServices() = default;

    // A modal box with an OK button, captioned with the application name.
    // `details` (may be empty) is shown below the text.
    virtual void MessageBox(QWidget* owner, const QString& text, MessageIcon icon, const QString& details) = 0;

    // A modal Yes/No question captioned with the application name: true for Yes.
    virtual bool AskYesNo(QWidget* owner, const QString& text) = 0;

    // The chosen existing file's full path, or nothing when cancelled. The
    // dialog starts in `folder`, or in the current folder when it is empty.
    virtual std::optional<QString> GetOpenFileName(QWidget* owner, const QString& filter, const QString& folder) = 0;
};

// The folder of the file at `path`, or nothing when the path is empty.
QString FolderOf(const QString& path);

// The real dialogs of the platform.
class QtDialogServices final : public DialogServices {
public:
    void MessageBox(QWidget* owner, const QString& text, MessageIcon icon, const QString& details) override;
    bool AskYesNo(QWidget* owner, const QString& text) override;
    std::optional<QString> GetOpenFileName(QWidget* owner, const QString& filter, const QString& folder) override;
};

}  // namespace ruvelo::app
