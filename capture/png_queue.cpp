/*
 * Writes PNG pictures on one background thread, fed through a ring of kSlots reused jobs. put()
 * copies a frame into the next free slot, waiting while the ring is full, and work() encodes the
 * oldest. One mutex guards the shared state, and the first failure sticks: later put() and drain()
 * calls return it.
 */
#include "png_queue.h"

#include <cstring>
#include <exception>

#include "png_writer.h"

PngQueue::PngQueue(int w, int h) : width(w), height(h), jobs(kSlots)
{
    for (Job &j : jobs)
        j.pixels.resize(size_t(w) * h);
    // Started only once each slot has its buffer, since work() reads them.
    worker = std::thread([this] { work(); });
}

PngQueue::~PngQueue()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    changed.notify_all();
    worker.join();
}

std::string PngQueue::put(const std::string &path, const uint8_t *pixels, const uint32_t *colours)
{
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return count < kSlots || !failure.empty(); });
    if (!failure.empty())
        return failure;
    Job &j = jobs[(head + count) % kSlots];
    j.path = path;
    std::memcpy(j.pixels.data(), pixels, j.pixels.size());
    std::memcpy(j.colours, colours, sizeof j.colours);
    ++count;
    hold.unlock();
    changed.notify_all();
    return {};
}

std::string PngQueue::drain()
{
    std::unique_lock<std::mutex> hold(lock);
    // The worker quits after a failure, perhaps with jobs still counted, so waiting for zero alone
    // could hang.
    changed.wait(hold, [this] { return count == 0 || !failure.empty(); });
    return failure;
}

void PngQueue::work()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        changed.wait(hold, [this] { return count > 0 || stopping; });
        if (count == 0 || !failure.empty())
            return; // stopping, with nothing (more) worth writing
        Job &j = jobs[head];
        hold.unlock(); // the slot stays ours until it is counted out
        std::string why;
        try {
            why = writeIndexedPng(j.path, j.pixels.data(), width, height, j.colours);
        } catch (const std::exception &e) {
            // Out of memory, say: on this thread an exception would end the
            // program, so it becomes the write's failure.
            why = j.path + ": " + e.what();
        }
        hold.lock();
        if (failure.empty())
            failure = why;
        head = (head + 1) % kSlots;
        // Lowering the count only after the write makes drain() wait for the picture in progress
        // too.
        --count;
        changed.notify_all();
    }
}
