#include "control/FaceDialogs.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/DialogSeams.h"
#include "control/core/ControlCore.h"
#include "control/core/Dialogs.h"
#include "platform/UserInterface.h"

namespace vexa {
namespace {

// The process's user interface as it is at each call: a host installs its
// own, and may replace it, after the library was loaded.
class ProcessUserInterface final : public IUserInterface {
public:
    void ShowMessage(std::string_view text, MessageIcon icon, const std::atomic<int32_t>* abandon) override {
        UserInterface().ShowMessage(text, icon, abandon);
    }
    void ShowHelp(std::string_view file, uint32_t context) override { UserInterface().ShowHelp(file, context); }
};

const DialogTable* Load() {
    // The loader has said why it found no library.
    const DialogTable* table = DialogsForWidgetHost();
    if (!table) return nullptr;
    static ProcessUserInterface ui;
    // A library without the member shows its messages in Qt's boxes.
    if (table->setHostUserInterface) table->setHostUserInterface(&ui);
    return table;
}

}  // namespace

const DialogTable* FaceDialogs() {
    if (!DialogsCanShow()) return nullptr;
    static const DialogTable* const table = Load();
    return table;
}

ControlDialogs FaceControlDialogs() {
    // Each says it could not show (-1, false) without a table. The core never
    // loads the library itself: a host without widgets never maps it.
    ControlDialogs dialogs;
    dialogs.init = [](bool silent, ReceiverConfig& accepted) {
        const DialogTable* table = FaceDialogs();
        if (!table) return -1;
        return table->runInit(silent, &accepted) ? 1 : 0;
    };
    dialogs.monitor = [](CGpsReceiver* receiver) {
        const DialogTable* table = FaceDialogs();
        return table ? table->runMonitor(receiver) : -1;
    };
    dialogs.notify = [](int kind, const std::string& text) {
        const DialogTable* table = FaceDialogs();
        if (!table) return false;
        table->showNotification(kind, text.c_str());
        return true;
    };
    dialogs.about = [] {
        const DialogTable* table = FaceDialogs();
        if (!table) return false;
        table->runAbout();
        return true;
    };
    dialogs.useLibrary = false;
    return dialogs;
}

bool ShowPropertyPage() {
    const DialogTable* table = FaceDialogs();
    return table && table->runPropertyPage();
}

}  // namespace vexa
