// Fake dialog services: records message boxes and questions and answers them and file dialogs from queues, so no test blocks on a modal.
#pragma once

#include <QList>
#include <QQueue>
#include <functional>

#include "platform/dialog_services.h"

namespace ruvelo::app::testing {

struct ShownMessage {
    QString text;
    MessageIcon icon;
    QString details;
};

class FakeDialogServices final : public DialogServices {
public:
    void MessageBox(QWidget*, const QString& text, MessageIcon icon, const QString& details) override {
        messages.append({text, icon, details});
    }
    bool AskYesNo(QWidget*, const QString& text) override {
        questions.append(text);
        if (whenAsked) whenAsked();
        return !yesNo.isEmpty() && yesNo.dequeue();
    }
    std::optional<QString> GetOpenFileName(QWidget*, const QString& filter, const QString& folder) override {
        filters.append(filter);
        folders.append(folder);
        return answers.isEmpty() ? std::nullopt : answers.dequeue();
    }

    QList<ShownMessage> messages;
    QQueue<std::optional<QString>> answers;  // nullopt: the user cancels
    QStringList questions;
    QQueue<bool> yesNo;  // the answers to questions; No when empty
    std::function<void()> whenAsked;  // runs while a question is shown
    QStringList filters;
    QStringList folders;  // where each file dialog started
};

}  // namespace ruvelo::app::testing
