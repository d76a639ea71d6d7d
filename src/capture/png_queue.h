#pragma once
// Writes palettised PNG frames on a thread of its own, in the order given,
// so that compressing one frame overlaps drawing the next. The files are
// the same bytes writeIndexedPng makes; only the time they take is hidden.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PngQueue {
public:
    // Frames of width x height palette indices.
    PngQueue(int width, int height);
    // Writes what is still queued, unless a write has failed, then stops.
    ~PngQueue();
    PngQueue(const PngQueue &) = delete;
    PngQueue &operator=(const PngQueue &) = delete;

    // Queues a copy of the frame, waiting while the queue is full. Gives the
    // first failure of an earlier write, if any (the frame is then dropped).
    std::string put(const std::string &path, const uint8_t *pixels, const uint32_t *colours);
    // Waits until everything queued is written; gives the first failure.
    std::string drain();

private:
    struct Job {
        std::string path;
        std::vector<uint8_t> pixels;
        uint32_t colours[256];
    };
    static constexpr int kSlots = 8;

    void work();

    int width, height;
    std::vector<Job> jobs;
    int head = 0;  // the oldest job, being written
    int count = 0; // jobs queued, the one being written included
    bool stopping = false;
    std::string failure;
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;
};
