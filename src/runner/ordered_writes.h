#pragma once
// Frames finished in the order they were rendered while their expensive part runs on the
// host's worker threads: each item's prepare (encoding, writing under a temporary name) runs in
// the background, and its finish (renaming into place, feeding a video, reporting) runs on the
// calling thread, in submission order, only once every earlier item has finished. An item that
// fails ends the line: its error reaches the caller, and no later item is finished at all.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "inprocess_host/worker_threads.h"

namespace curlweave::runner {

class OrderedWrites {
public:
    // At most inFlight items wait at once (each holds a frame's pixels); submitting one more
    // first finishes the oldest.
    OrderedWrites(inprocess::WorkerThreads& threads, size_t inFlight);
    // Waits for the work in flight; finishes nothing more.
    ~OrderedWrites();
    OrderedWrites(const OrderedWrites&) = delete;
    OrderedWrites& operator=(const OrderedWrites&) = delete;

    void submit(std::function<void()> prepare, std::function<void()> finish);
    // Finishes the items at the front whose prepare has returned, without waiting. Rethrows the
    // error of the first item that failed; after that, finishes nothing more.
    void finishReady();
    // Waits for and finishes every item (the same way).
    void finishAll();
    size_t waiting() const { return items_.size(); }

private:
    struct Item {
        std::unique_ptr<inprocess::BackgroundTask> prepare;
        std::function<void()> finish;
    };
    void finishFront();

    inprocess::WorkerThreads& threads_;
    size_t inFlight_;
    std::deque<Item> items_;
    bool failed_ = false;  // an item threw: no later one is finished
};

}  // namespace curlweave::runner
