#pragma once
// Writes palettised PNG frames on threads of their own, one per processor,
// so that compressing frames overlaps drawing the next ones and uses every
// core. The files are the same bytes writeIndexedPng makes, whatever the
// number of threads; only the time they take is hidden.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/status.h"

class PngQueue {
public:
    // Frames of width x height palette indices; `threads` 0: one per processor.
    PngQueue(int width, int height, int threads = 0);
    // Writes what is still queued, unless a write has failed, then stops.
    ~PngQueue();
    PngQueue(const PngQueue &) = delete;
    PngQueue &operator=(const PngQueue &) = delete;

    // Queues a copy of the frame, waiting while the queue is full. Gives the
    // first failure of an earlier write, if any (the frame is then dropped).
    Status put(const std::string &path, const uint8_t *pixels, const uint32_t *colours);
    // Waits until everything queued is written; gives the first failure.
    Status drain();

private:
    struct Job {
        std::string path;
        std::vector<uint8_t> pixels;
        uint32_t colours[256];
    };
    static constexpr int kSlotsPerThread = 4;

    void work();

    int width, height;
    std::vector<Job> jobs;
    std::deque<int> waiting; // slots queued, oldest first
    std::vector<int> idle;   // slots free to fill
    bool stopping = false;
    Status failure; // the first write that failed
    std::mutex lock;
    // Each wakes only those that wait for it: a frame for the writers, a
    // free slot or a failure for put and drain.
    std::condition_variable jobQueued;
    std::condition_variable jobDone;
    std::vector<std::thread> workers;
};
