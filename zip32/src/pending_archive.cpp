/*
 * Builds an archive under a temporary name beside its target, so that the final rename stays
 * within one folder. The constructor checks the folder and opens the file, the caller writes
 * through fd(), and commit syncs, renames and closes. If commit is not reached or throws before
 * the rename is done, the destructor unlinks the temporary file. temporaryPattern describes the
 * same names, so its shape must change together with the one in the constructor.
 */
#include "pending_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "selection/name_pattern.h"
#include "selection/path_names.h"
#include "zip_error.h"

namespace zip32 {

namespace {

constexpr int kNameAttempts = 100;

// Never empty: "a.zip" gives ".", "/a.zip" gives "/" and "/b/a.zip" gives "/b".
std::string folderOf(const std::string& target) {
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : target.substr(0, slash);
}

std::string randomSuffix() {
    // One generator per thread, so drawing a suffix needs no lock.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

void syncFolder(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());  // the rename is done; this only hastens its durability
}

}  // namespace

void checkTargetFolder(const std::string& target) {
    if (target.empty() || target.back() == '/') throw ZipError("no archive name given");
    const std::string folder = folderOf(target);
    const std::string what = "cannot write the archive into the folder " + folder;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) throwSystemError(what, errno);
    if (!S_ISDIR(st.st_mode)) throwSystemError(what, ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) throwSystemError(what, errno);
    // A target that does not exist yet is fine. A folder is refused now, because the rename over
    // it would fail only after all the data was written.
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw ZipError("archive name is a folder: " + target);
    }
}

std::string temporaryPattern(const std::string& target) {
    std::string folder = folderOf(target);
    if (folder.front() != '/') {  // relative to the current folder, as the target is
        // With a null buffer getcwd allocates the text itself, hence free as the deleter.
        std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        if (!cwd) return {};
        folder = selection::absolutePath(folder, cwd.get());
    }
    const std::string name = selection::splitPath(target).last;
    // A wildcard of the path's own would widen the pattern beyond these files.
    if (selection::hasWildcard(folder) || selection::hasWildcard(name)) return {};
    return selection::joinPath(folder, "." + name + ".*.tmp");
}

// A constructor that throws gets no destructor call, so each throw here comes while no temporary
// file is open.
PendingArchive::PendingArchive(const std::string& target)
    : target_(target), folder_(folderOf(target)) {
    checkTargetFolder(target);
    const std::string base = selection::splitPath(target).last;
    for (int attempt = 0; attempt < kNameAttempts && !fd_.valid(); ++attempt) {
        tempPath_ = selection::joinPath(folder_, "." + base + "." + randomSuffix() + ".tmp");
        // Readable by its owner alone: an archive holds copies of private files.
        fd_.reset(::open(tempPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        // A name already taken leads to another random one; other errors would only repeat, so
        // they end the attempt at once.
        if (!fd_.valid() && errno != EEXIST) {
            throwSystemError("cannot create the archive in the folder " + folder_, errno);
        }
    }
    if (!fd_.valid()) throw ZipError("could not find a free temporary name in " + folder_);
}

PendingArchive::~PendingArchive() {
    if (!committed_ && fd_.valid()) ::unlink(tempPath_.c_str());
}

void PendingArchive::commit() {
    // Synced before the rename: otherwise a crash could leave the target's name on incomplete
    // data, with the earlier archive gone.
    if (::fsync(fd_.get()) != 0) throwSystemError("could not write the archive", errno);
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        throwSystemError("could not replace " + target_, errno);
    }
    // Set as soon as the rename succeeds, since from then on the temporary name is no longer this
    // object's to remove.
    committed_ = true;
    fd_.reset();
    syncFolder(folder_);
}

}  // namespace zip32
