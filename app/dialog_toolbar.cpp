/*
 * Ties toolbar buttons to a command target through the id stored in each action. A click passes
 * the id to OnCommand, and the idle pass reads it back to set the enabled state. The target is
 * held by reference, so it must outlive the clicks and idle passes.
 */
#include "app/dialog_toolbar.h"

#include "app/platform/command_ids.h"

namespace ruvelo::app {

std::optional<QString> ToolTipText(int id) {
    if (id == 0) return std::nullopt;
    const QString text = LoadString(id);
    if (text.isEmpty()) return std::nullopt;
    // Without a line feed indexOf gives -1, and left(-1) keeps the whole string.
    return text.left(text.indexOf(QLatin1Char('\n'))).left(79);
}

CDialogToolBar::CDialogToolBar(QWidget* parent, CommandTarget& target) : QToolBar(parent), m_target(target) {
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

QAction* CDialogToolBar::AddButton(int id) {
    const QString tip = ToolTipText(id).value_or(QString());
    QAction* action = addAction(tip);
    action->setData(id);
    action->setToolTip(tip);
    connect(action, &QAction::triggered, this, [this, id] { m_target.OnCommand(id); });
    if (QWidget* button = widgetForAction(action)) button->setAccessibleName(tip);
    return action;
}

QAction* CDialogToolBar::Button(int id) const {
    for (QAction* action : actions()) {
        // A separator carries no id and would read as 0, so it is skipped first.
        if (!action->isSeparator() && action->data().toInt() == id) return action;
    }
    return nullptr;
}

void CDialogToolBar::OnIdleUpdateCmdUI(bool disableIfNoHandler) {
    if (!isVisible() || parentWidget() == nullptr) return;
    for (QAction* action : actions()) {
        if (action->isSeparator()) continue;
        CCmdUI cmdUI(action, action->data().toInt());
        // The target's own update handler wins; the fallback runs only when it returns false.
        if (!m_target.OnUpdateCommandUI(cmdUI) && disableIfNoHandler) {
            cmdUI.Enable(m_target.HasCommandHandler(cmdUI.Id()));
        }
    }
}

}  // namespace ruvelo::app
