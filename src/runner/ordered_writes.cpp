#include "runner/ordered_writes.h"

#include <algorithm>
#include <utility>

namespace curlweave::runner {

OrderedWrites::OrderedWrites(inprocess::WorkerThreads& threads, size_t inFlight)
    : threads_(threads), inFlight_(std::max<size_t>(inFlight, 1)) {}

// Items are destroyed newest first, each waiting for its work; what they hold (temporary files
// among it) goes with them.
OrderedWrites::~OrderedWrites() {
    while (!items_.empty()) items_.pop_back();
}

void OrderedWrites::submit(std::function<void()> prepare, std::function<void()> finish) {
    while (!failed_ && items_.size() >= inFlight_) finishFront();
    items_.push_back(Item{threads_.start(std::move(prepare)), std::move(finish)});
}

void OrderedWrites::finishReady() {
    while (!failed_ && !items_.empty() && items_.front().prepare->finished()) finishFront();
}

void OrderedWrites::finishAll() {
    while (!failed_ && !items_.empty()) finishFront();
}

void OrderedWrites::finishFront() {
    // Taken off the queue first: whatever happens, this item is done with.
    Item item = std::move(items_.front());
    items_.pop_front();
    failed_ = true;  // stays set when this item throws
    item.prepare->wait();
    item.finish();
    failed_ = false;
}

}  // namespace curlweave::runner
