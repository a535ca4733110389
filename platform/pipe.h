// A pipe whose ends close with it, and on exec: a started program gets only
// the ends redirected to it, never a copy another child could hold open.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

class Pipe {
public:
    Pipe() { error_ = ::pipe2(ends_, O_CLOEXEC) == 0 ? 0 : errno; }
    ~Pipe() {
        closeReading();
        closeWriting();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int error() const { return error_; }  // 0, or why the pipe could not be made
    int reading() const { return ends_[0]; }
    int writing() const { return ends_[1]; }
    void closeReading() { closeEnd(ends_[0]); }
    void closeWriting() { closeEnd(ends_[1]); }
    // The reading end, which the caller closes from now on.
    int takeReading() { return std::exchange(ends_[0], -1); }

private:
    static void closeEnd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int ends_[2]{-1, -1};
    int error_ = 0;
};
