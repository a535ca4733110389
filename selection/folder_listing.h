// One folder's children as the file system gives them, at the cost of its
// folder reads: the folder opened once (below its parent's descriptor and
// never through a link, or a walk's root by its path, links followed), its
// entries read with getdents64, each one's status taken relative to the
// folder (fstatat, links not followed), sorted by name in byte order.
//
// Any thread; a listing belongs to one thread at a time.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace selection {

class OpenFolder;
using SharedFolder = std::shared_ptr<const OpenFolder>;

struct Child {
    std::string name;
    struct stat st;  // its own status, a link's not followed
};

// Where a folder is read.
struct FolderAt {
    SharedFolder parent;  // null: `where` is a path
    std::string where;    // the name below `parent`, or the folder's path
    bool follow = false;  // links on the way and at the end followed (a walk's root)
    bool keep = false;    // the listing keeps the folder open for its own child folders
};

// An open folder, closed with its last holder: its listing, and the reads of
// its child folders still to open below it.
class OpenFolder {
public:
    explicit OpenFolder(const FolderAt& at);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int fd() const { return fd_; }        // -1 when it could not be opened
    int error() const { return error_; }  // errno then

private:
    int fd_;
    int error_ = 0;
};

struct Listing {
    std::vector<Child> children;  // by name; a child gone before its status is not there
    SharedFolder folder;          // set when kept open
    int error = 0;                // errno when the folder could not be opened or read whole
};

Listing readFolder(const FolderAt& at);

}  // namespace selection
