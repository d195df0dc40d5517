// Dialog toolbar: a flat toolbar whose buttons send command ids and are brought up to date when the dialog is idle.
#pragma once

#include <QAction>
#include <QToolBar>

namespace ruvelo::app {

// What a button's update handler is given.
class CCmdUI {
public:
    CCmdUI(QAction* action, int id) : m_action(action), m_nID(id) {}
    void Enable(bool enabled) { m_action->setEnabled(enabled); }
    int Id() const { return m_nID; }

private:
    QAction* m_action;
    int m_nID;
};

// The window that handles the toolbar's commands.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // Runs the command's handler; false when there is none.
    virtual bool OnCommand(int id) = 0;
    virtual bool HasCommandHandler(int id) const = 0;
    // Runs the command's update handler; false when there is none.
    virtual bool OnUpdateCommandUI(CCmdUI& cmdUI) = 0;
};

class CDialogToolBar : public QToolBar {
public:
    CDialogToolBar(QWidget* parent, CommandTarget& target);

    // A button for `id`; its text, tooltip and accessible name come from the string table.
    QAction* AddButton(int id);

    // Lets the target enable or disable each button. Without an update
    // handler and with `disableIfNoHandler`, a button is enabled exactly
    // when the target handles its command.
    void OnIdleUpdateCmdUI(bool disableIfNoHandler);

    // The button of command `id`, or null.
    QAction* Button(int id) const;

private:
    CommandTarget& m_target;
};

// The tooltip of command `id`: its string up to the first line feed, at
// most 79 characters; nothing for id 0 or a missing or empty string.
std::optional<QString> ToolTipText(int id);

}  // namespace ruvelo::app
