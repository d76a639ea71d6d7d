#pragma once
// How each step of a capture tells how it went, from the file writers at the
// bottom (OutputFile, the WAV, PNG and video writers) up to captureShow: a
// Status is empty when the step succeeded, else it holds the message the user
// is shown. A failure is made where its cause is known and passed up as it
// is, so the words reach the user unchanged.
// [[nodiscard]]: a failure is never dropped on its way up. then() runs the
// next step only while every step so far succeeded, so a run is written as
// the steps it takes, and the first failure is the one reported.
// The command line is read before any step runs: its parser (options.h)
// gives its complaint as a plain message, which the program prints with a
// pointer to --help.

#include <string>
#include <utility>

class [[nodiscard]] Status {
public:
    Status() = default;
    Status(std::string why) : why(std::move(why)) {}
    Status(const char *why) : why(why) {}

    bool failed() const { return !why.empty(); }
    // "" when the step succeeded.
    const std::string &message() const { return why; }

    // This failure, or else what `next()` gives.
    template <class Step>
    Status then(Step &&next) &&
    {
        if (failed())
            return std::move(*this);
        return next();
    }

private:
    std::string why;
};
