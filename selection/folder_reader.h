// Reads folders ahead of a walk on a few threads, so that the status calls
// of many entries and the file system's waits (a cold cache, a slow disk)
// overlap with the walk's own work, while the walk still takes each
// listing on its own thread, in its own order.
//
// A read is a ticket. A folder taken whole (everything below it walked)
// has the reads of its child folders made as soon as it is read, by
// whichever thread read it, and put at the front of the queue in order: so
// the queue holds folders in about the walk's order, a folder's children
// before its later siblings, and the threads go down the tree ahead of the
// walk. They stop while `limit` listings are read and not yet taken, which
// bounds what is held to that many listings besides those the walk holds
// itself. take() gives a listing, read on the caller's thread when no
// thread has started on it. A ticket the walk does not take (a folder left
// out) is dropped: unread, or thrown away with the reads below it. With no
// threads every folder is read by take(), when the walk comes to it.
//
// One walk's thread calls one(), ahead(), take() and drop(); the reader's
// own threads only read folders and queue the reads below them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "selection/folder_listing.h"

namespace selection {

class FolderReader {
public:
    struct Job;
    using Ticket = std::shared_ptr<Job>;  // null: nothing to read

    // What the walk does with a child folder of a listing.
    enum class Want { Nothing, Alone, Whole };

    struct Folder {
        Listing listing;
        // One per child of a folder taken whole: the read of a child folder,
        // null for the other children. Empty for a folder taken alone.
        std::vector<Ticket> folders;
    };

    explicit FolderReader(unsigned threads);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // A walk's root at `path` (links on it followed), its own listing only
    // or everything below it.
    Ticket root(const std::string& path, bool whole);
    // The reads of the child folders of `listing` (read at `path`, `depth`
    // folders below a root) as `want` says, one per child, null for the others.
    std::vector<Ticket> ahead(const Listing& listing, const std::string& path, unsigned depth,
                              const std::function<Want(const Child&)>& want);
    Folder take(const Ticket& ticket);
    void drop(const Ticket& ticket);

private:
    Folder read(Job& job) const;
    void serve();
    Job* nextQueued();
    void queueFront(const std::vector<Ticket>& tickets);
    void queueHeld(const std::vector<Ticket>& tickets);
    void dropHeld(Job& job, std::vector<Folder>& unwanted);

    std::mutex mutex_;
    std::condition_variable work_;  // a read queued, room made, or stopping
    std::condition_variable read_;  // a listing read
    std::deque<Ticket> queue_;      // about walk order; taken and dropped reads skipped
    unsigned ahead_ = 0;            // listings read or being read, not yet taken
    const unsigned limit_;
    bool stopping_ = false;
    std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace selection
