#include "selection/folder_reader.h"

#include <utility>

#include "selection/path_names.h"

namespace selection {

namespace {

// Listings read ahead per thread: enough to keep each thread busy while the
// walk works through one, few enough that a tree of large folders is never
// held whole.
constexpr unsigned kAheadPerThread = 4;

// Folders kept open along a walk's path, each for its children to open below
// it; deeper ones open by their path, so a deep tree cannot run out of
// descriptors.
constexpr unsigned kHeldDepth = 128;

}  // namespace

struct FolderReader::Job {
    enum class State { Queued, Reading, Read, Taken, Dropped };

    FolderAt at;
    std::string path;    // where it is read: its child folders open by path below it
    unsigned depth = 0;  // folders below its walk's root
    bool whole = false;  // the reads of its child folders are made with its own
    State state = State::Queued;
    Folder folder;  // once Read
};

namespace {

FolderReader::Ticket makeJob(FolderAt at, std::string path, unsigned depth, bool whole) {
    at.keep = depth < kHeldDepth;
    auto job = std::make_shared<FolderReader::Job>();
    job->at = std::move(at);
    job->path = std::move(path);
    job->depth = depth;
    job->whole = whole;
    return job;
}

std::vector<FolderReader::Ticket> childJobs(
    const Listing& listing, const std::string& path, unsigned depth,
    const std::function<FolderReader::Want(const Child&)>& want) {
    std::vector<FolderReader::Ticket> tickets(listing.children.size());
    for (size_t i = 0; i < tickets.size(); ++i) {
        const Child& child = listing.children[i];
        if (!S_ISDIR(child.st.st_mode)) continue;
        const FolderReader::Want wanted = want(child);
        if (wanted == FolderReader::Want::Nothing) continue;
        std::string childPath = joinPath(path, child.name);
        // Below the open parent when it is kept, else by the whole path.
        FolderAt at{listing.folder, listing.folder ? child.name : childPath, false, false};
        tickets[i] = makeJob(std::move(at), std::move(childPath), depth + 1,
                             wanted == FolderReader::Want::Whole);
    }
    return tickets;
}

}  // namespace

FolderReader::FolderReader(unsigned threads) : limit_(threads * kAheadPerThread) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
}

FolderReader::~FolderReader() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
}

FolderReader::Ticket FolderReader::root(const std::string& path, bool whole) {
    return makeJob({nullptr, path, true, false}, path, 0, whole);
}

std::vector<FolderReader::Ticket> FolderReader::ahead(
    const Listing& listing, const std::string& path, unsigned depth,
    const std::function<Want(const Child&)>& want) {
    std::vector<Ticket> tickets = childJobs(listing, path, depth, want);
    queueFront(tickets);
    return tickets;
}

FolderReader::Folder FolderReader::take(const Ticket& ticket) {
    std::unique_lock lock(mutex_);
    if (ticket->state == Job::State::Queued) {
        ticket->state = Job::State::Taken;
        lock.unlock();
        Folder folder = read(*ticket);
        queueFront(folder.folders);
        return folder;
    }
    read_.wait(lock, [&] { return ticket->state != Job::State::Reading; });
    ticket->state = Job::State::Taken;
    --ahead_;
    Folder folder = std::move(ticket->folder);
    lock.unlock();
    work_.notify_all();
    return folder;
}

void FolderReader::drop(const Ticket& ticket) {
    std::vector<Folder> unwanted;  // freed outside the lock
    {
        const std::lock_guard lock(mutex_);
        dropHeld(*ticket, unwanted);
    }
    work_.notify_all();
}

// With mutex_ held; a read listing goes with the reads made below it.
void FolderReader::dropHeld(Job& job, std::vector<Folder>& unwanted) {
    const Job::State was = job.state;
    if (was == Job::State::Taken || was == Job::State::Dropped) return;
    job.state = Job::State::Dropped;
    if (was != Job::State::Read) return;
    --ahead_;
    for (const Ticket& below : job.folder.folders) {
        if (below) dropHeld(*below, unwanted);
    }
    unwanted.push_back(std::move(job.folder));
}

FolderReader::Folder FolderReader::read(Job& job) const {
    Folder folder{readFolder(job.at), {}};
    job.at.parent.reset();
    if (job.whole) {
        folder.folders = childJobs(folder.listing, job.path, job.depth,
                                   [](const Child&) { return Want::Whole; });
    }
    return folder;
}

void FolderReader::queueFront(const std::vector<Ticket>& tickets) {
    if (threads_.empty()) return;
    {
        const std::lock_guard lock(mutex_);
        queueHeld(tickets);
    }
    work_.notify_all();
}

// With mutex_ held.
void FolderReader::queueHeld(const std::vector<Ticket>& tickets) {
    auto at = queue_.begin();
    for (const Ticket& ticket : tickets) {
        if (ticket) at = std::next(queue_.insert(at, ticket));
    }
}

// With mutex_ held.
FolderReader::Job* FolderReader::nextQueued() {
    while (!queue_.empty() && queue_.front()->state != Job::State::Queued) queue_.pop_front();
    return queue_.empty() ? nullptr : queue_.front().get();
}

void FolderReader::serve() {
    std::unique_lock lock(mutex_);
    while (true) {
        work_.wait(lock, [&] { return stopping_ || (ahead_ < limit_ && nextQueued()); });
        if (stopping_) return;
        const Ticket job = std::move(queue_.front());
        queue_.pop_front();
        job->state = Job::State::Reading;
        ++ahead_;
        lock.unlock();
        Folder folder = read(*job);
        lock.lock();
        if (job->state == Job::State::Dropped) {
            --ahead_;
            lock.unlock();
            folder = {};  // freed outside the lock; the reads below it were never queued
            lock.lock();
            continue;
        }
        queueHeld(folder.folders);
        job->folder = std::move(folder);
        job->state = Job::State::Read;
        read_.notify_one();
        work_.notify_all();
    }
}

}  // namespace selection
