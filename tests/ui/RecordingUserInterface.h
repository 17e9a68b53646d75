#pragma once
// A user interface that records what the dialogs would show, for tests that
// install it with SetUserInterface.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/UserInterface.h"

namespace vexa::test {

class RecordingUserInterface final : public IUserInterface {
public:
    void ShowMessage(std::string_view text, MessageIcon icon, const std::atomic<int32_t>*) override {
        messages.emplace_back(std::string(text), icon);
    }
    void ShowHelp(std::string_view file, uint32_t context) override {
        help.emplace_back(std::string(file), context);
    }
    std::vector<std::pair<std::string, MessageIcon>> messages;
    std::vector<std::pair<std::string, uint32_t>> help;
};

}  // namespace vexa::test
