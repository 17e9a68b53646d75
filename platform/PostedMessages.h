#pragma once
// Messages that other threads hand to the host's thread, for the user
// interfaces whose boxes live there. The sender waits until its box has been
// closed, or returns as soon as its abandon flag is raised, leaving the box to
// be taken down by the host's thread the next time it serves the list.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UserInterface.h"

namespace vexa {

bool IsAbandoned(const std::atomic<int32_t>* abandon);

class PostedMessages {
public:
    struct Message {
        std::string text;
        MessageIcon icon = MessageIcon::None;
        // Raised by the sender that stopped waiting; the host takes its box down.
        std::atomic<int32_t> abandoned{0};
        // Host thread only: its box is open.
        bool shown = false;

        // Host thread: the box is closed; its sender, if still waiting, returns.
        void MarkClosed();

    private:
        friend class PostedMessages;
        std::mutex lock_;
        std::condition_variable changed_;
        bool closed_ = false;
    };

    // Any thread but the host's: queues the message, calls wake so that the
    // host's thread serves the list, and waits as described above.
    void PostAndWait(std::string_view text, MessageIcon icon, const std::atomic<int32_t>* abandon,
                     const std::function<void()>& wake);

    // Host thread: what is queued, oldest first, shown or not.
    std::vector<std::shared_ptr<Message>> Queued();
    // Host thread: done with a message, closed or abandoned.
    void Forget(const Message* message);
    // Nobody is left to show what is queued: every waiting sender returns.
    void ReleaseAll();

private:
    // Senders hand their messages over through this list only, so that what a
    // sender wrote is visible to the host's thread once it holds the lock.
    std::mutex lock_;
    std::vector<std::shared_ptr<Message>> queued_;
};

}  // namespace vexa
