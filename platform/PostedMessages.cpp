/*
 * Hands messages from sending threads to the host's thread through a locked list, and blocks each
 * sender until its message is closed or abandoned. The list's lock and a message's own lock are
 * never held together here. Shared ownership keeps a message alive for its sender after it has
 * left the list.
 */
#include "platform/PostedMessages.h"

#include <algorithm>
#include <chrono>

namespace vexa {
namespace {

// How often a waiting sender looks at its abandon flag, which nobody signals.
constexpr auto kAbandonPoll = std::chrono::milliseconds(20);

}  // namespace

// A null flag means that the wait cannot be abandoned.
bool IsAbandoned(const std::atomic<int32_t>* abandon) {
    return abandon && abandon->load(std::memory_order_acquire) != 0;
}

void PostedMessages::Message::MarkClosed() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
    }
    changed_.notify_all();
}

void PostedMessages::PostAndWait(std::string_view text, MessageIcon icon, const std::atomic<int32_t>* abandon,
                                 const std::function<void()>& wake) {
    auto message = std::make_shared<Message>();
    message->text.assign(text);
    message->icon = icon;
    {
        std::lock_guard<std::mutex> guard(lock_);
        queued_.push_back(message);
    }
    // Called with no lock held, so a wake that serves the list at once can take lock_.
    wake();

    std::unique_lock<std::mutex> guard(message->lock_);
    while (!message->closed_) {
        if (IsAbandoned(abandon)) {
            message->abandoned.store(1, std::memory_order_release);
            guard.unlock();
            wake();
            return;
        }
        // Gives up the message's lock while waiting, so MarkClosed can get in; a raised flag is
        // noticed after about 20 ms.
        message->changed_.wait_for(guard, kAbandonPoll);
    }
}

std::vector<std::shared_ptr<PostedMessages::Message>> PostedMessages::Queued() {
    std::lock_guard<std::mutex> guard(lock_);
    return queued_;
}

void PostedMessages::Forget(const Message* message) {
    std::lock_guard<std::mutex> guard(lock_);
    std::erase_if(queued_, [message](const std::shared_ptr<Message>& m) { return m.get() == message; });
}

void PostedMessages::ReleaseAll() {
    std::vector<std::shared_ptr<Message>> queued;
    {
        std::lock_guard<std::mutex> guard(lock_);
        queued.swap(queued_);
    }
    for (const std::shared_ptr<Message>& message : queued) message->MarkClosed();
}

}  // namespace vexa
