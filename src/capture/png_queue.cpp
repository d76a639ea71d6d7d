#include "capture/png_queue.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "capture/png_writer.h"

PngQueue::PngQueue(int w, int h, int threads) : width(w), height(h)
{
    if (threads <= 0)
        threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    jobs.resize(size_t(threads) * kSlotsPerThread);
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].pixels.resize(size_t(w) * h);
        idle.push_back(int(i));
    }
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([this] { work(); });
}

PngQueue::~PngQueue()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    jobQueued.notify_all();
    for (std::thread &t : workers)
        t.join();
}

Status PngQueue::put(const std::string &path, const uint8_t *pixels, const uint32_t *colours)
{
    std::unique_lock<std::mutex> hold(lock);
    jobDone.wait(hold, [this] { return !idle.empty() || failure.failed(); });
    if (failure.failed())
        return failure;
    const int slot = idle.back();
    idle.pop_back();
    hold.unlock(); // the slot is ours until it is queued
    Job &j = jobs[slot];
    j.path = path;
    std::memcpy(j.pixels.data(), pixels, j.pixels.size());
    std::memcpy(j.colours, colours, sizeof j.colours);
    hold.lock();
    waiting.push_back(slot);
    hold.unlock();
    jobQueued.notify_one();
    return {};
}

Status PngQueue::drain()
{
    std::unique_lock<std::mutex> hold(lock);
    jobDone.wait(hold, [this] { return idle.size() == jobs.size() || failure.failed(); });
    return failure;
}

void PngQueue::work()
{
    IndexedPngWriter writer;
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        jobQueued.wait(hold, [this] { return !waiting.empty() || stopping || failure.failed(); });
        if (waiting.empty() || failure.failed())
            return; // stopping with nothing (more) worth writing, or failed
        const int slot = waiting.front();
        waiting.pop_front();
        hold.unlock(); // the slot stays ours until it is given back
        const Job &j = jobs[slot];
        Status written;
        try {
            written = writer.write(j.path, j.pixels.data(), width, height, j.colours);
        } catch (const std::exception &e) {
            // Out of memory, say: on this thread an exception would end the
            // program, so it becomes the write's failure.
            written = j.path + ": " + e.what();
        }
        hold.lock();
        const bool failed = !failure.failed() && written.failed();
        if (failed)
            failure = std::move(written);
        idle.push_back(slot);
        hold.unlock();
        jobDone.notify_one(); // put and drain are called from one thread
        if (failed)
            jobQueued.notify_all(); // the other writers stop too
        hold.lock();
    }
}
