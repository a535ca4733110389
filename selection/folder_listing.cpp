/*
 * Opens one folder, collects its entries with their status and returns them sorted. readFolder()
 * hands the descriptor held by OpenFolder to readEntries(), and a failed open or read travels back
 * as an errno value in the Listing. The descriptor closes when the last shared pointer to the
 * OpenFolder goes, which is on return from readFolder() unless keep is set.
 */
#include "selection/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace selection {

namespace {

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Every entry but "." and "..", with its status; errno and false when a read fails.
bool readEntries(int fd, std::vector<Child>& children) {
    // Aligned because the records are read in place as dirent64.
    alignas(dirent64) std::array<char, 64 * 1024> buffer;
    while (true) {
        const ssize_t filled = ::getdents64(fd, buffer.data(), buffer.size());
        if (filled == 0) return true;
        if (filled < 0) return false;
        for (ssize_t at = 0; at < filled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            // Records vary in length, so the step comes from the record itself; it is taken before
            // the skip below, which would otherwise loop forever.
            at += entry->d_reclen;
            if (isDotOrDotDot(entry->d_name)) continue;
            Child child{entry->d_name, {}};
            // A child gone since the listing is simply no longer there.
            if (::fstatat(fd, entry->d_name, &child.st, AT_SYMLINK_NOFOLLOW) == 0)
                children.push_back(std::move(child));
        }
    }
}

}  // namespace

OpenFolder::OpenFolder(const FolderAt& at) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (at.follow ? 0 : O_NOFOLLOW);
    fd_ = at.parent ? ::openat(at.parent->fd(), at.where.c_str(), flags)
                    : ::open(at.where.c_str(), flags);
    if (fd_ < 0) error_ = errno;
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

Listing readFolder(const FolderAt& at) {
    Listing listing;
    auto folder = std::make_shared<const OpenFolder>(at);
    if (folder->fd() < 0) {
        listing.error = folder->error();
        return listing;
    }
    // After a failed read the children gathered so far are still sorted and returned beside the
    // error.
    if (!readEntries(folder->fd(), listing.children)) listing.error = errno;
    std::sort(listing.children.begin(), listing.children.end(),
              [](const Child& a, const Child& b) { return a.name < b.name; });
    if (at.keep) listing.folder = std::move(folder);
    return listing;
}

}  // namespace selection
