// Whole messages between threads. Each end knows when the other is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace morvatel {

namespace channel_detail {
// Joins any number of Sender handles to one Receiver through a shared State guarded by its mutex.
// send appends to the queue and signals ready; the receiving calls poll or wait, then remove the
// oldest message through take. Each end learns of the other's end from State: senders counts the
// live handles, and receiver_alive turns false when the Receiver closes.
template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    // Messages sent so far, and how many of them left the queue.
    std::uint64_t given = 0, taken = 0;
    int senders = 0;
    bool receiver_alive = true;
};
}  // namespace channel_detail

enum class RecvStatus { Message, Empty, Disconnected };

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<channel_detail::State<T>> s) : state_(std::move(s)) {
        if (state_) add();
    }
    Sender(const Sender& o) : state_(o.state_) {
        if (state_) add();
    }
    // Moving hands over the pointer together with its place in the count, so senders stays
    // unchanged and the emptied source releases nothing.
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    // The by-value parameter has already been counted if it was copied; after the swap it carries
    // the old state, which its destructor releases.
    Sender& operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { release(); }

    // False when the receiver is gone; the message is dropped then.
    bool send(T message) const {
        if (!state_) return false;
        {
            // The check and the push share one lock, so close cannot clear the queue between them
            // and leave a message stranded.
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(message));
            ++state_->given;
        }
        state_->ready.notify_one();
        return true;
    }

    bool receiver_alive() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

    // How many messages were sent and how many of them the receiver has taken.
    std::pair<std::uint64_t, std::uint64_t> given_and_taken() const {
        if (!state_) return {0, 0};
        std::lock_guard lock(state_->mutex);
        return {state_->given, state_->taken};
    }

private:
    void add() {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        // A receiver blocked in recv must wake to see that senders reached zero. Notify comes
        // before reset, which may destroy the State.
        state_->ready.notify_all();
        state_.reset();
    }
    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> s) : state_(std::move(s)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        // Closing first tells the senders of the old channel that their receiver is gone.
        close();
        state_ = std::move(o.state_);
        return *this;
    }
    ~Receiver() { close(); }

    // Never blocks. Messages still queued are delivered before Disconnected.
    RecvStatus try_recv(T& out) {
        if (!state_) return RecvStatus::Disconnected;
        std::lock_guard lock(state_->mutex);
        return take(out);
    }

    std::optional<T> try_recv() {
        T v;
        if (try_recv(v) == RecvStatus::Message) return v;
        return std::nullopt;
    }

    // Waits at most `timeout` for a message.
    template <class Rep, class Period>
    RecvStatus recv_for(T& out, std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return RecvStatus::Disconnected;
        std::unique_lock lock(state_->mutex);
        // The predicate is rechecked after each wake-up, so a spurious one does not end the wait.
        // After a timeout with senders still alive, take returns Empty.
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(out);
    }

    // Blocks until a message arrives or every sender is gone.
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        T v;
        if (take(v) == RecvStatus::Message) return v;
        return std::nullopt;
    }

    bool senders_alive() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->senders > 0;
    }

private:
    // The caller must hold the mutex. out is left untouched unless the result is Message.
    RecvStatus take(T& out) {
        if (!state_->queue.empty()) {
            out = std::move(state_->queue.front());
            state_->queue.pop_front();
            ++state_->taken;
            return RecvStatus::Message;
        }
        return state_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty;
    }
    void close() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
        // Dropped messages count as taken, so no backlog remains: with 5 given and 3 taken,
        // closing makes both 5.
        state_->taken = state_->given;
    }
    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    // Building the Sender raises senders to 1 before the caller gets the Receiver, so a new
    // channel does not start out Disconnected.
    auto state = std::make_shared<channel_detail::State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace morvatel
