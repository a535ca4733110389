#include "archive_call.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "aes_encryptor.h"
#include "archive_writer.h"
#include "deflate_engine.h"
#include "output_file.h"
#include "pending_archive.h"
#include "reporter.h"
#include "selection.h"
#include "zip_error.h"

namespace zip32 {

namespace {

constexpr size_t kPasswordBufferSize = 256;  // room for 255 bytes and the NUL

std::string targetOf(const ZCL& command) {
    if (!command.zipFileName || command.zipFileName[0] == '\0') {
        throw ZipError("no archive name given");
    }
    return command.zipFileName;
}

// A null name counts as an empty one: a missing source.
std::vector<std::string> namesOf(const ZCL& command) {
    if (command.argc < 0 || (command.argc > 0 && !command.fileArray)) {
        throw ZipError("bad list of names");
    }
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(command.argc));
    for (int32_t i = 0; i < command.argc; ++i) {
        const char* name = command.fileArray[i];
        names.emplace_back(name ? name : "");
    }
    return names;
}

// The password of an encrypted archive, asked once per call. The callback
// gets a zeroed buffer and writes a NUL-terminated text into it; the copy it
// leaves there is wiped at once.
std::unique_ptr<Password> passwordFor(const std::string& target, const Reporter& reporter) {
    std::array<char, kPasswordBufferSize> buffer{};
    const int32_t answer = reporter.askPassword(buffer.data(), buffer.size(), target);
    const size_t length = ::strnlen(buffer.data(), buffer.size());
    std::unique_ptr<Password> password;
    if (answer >= 0 && length > 0 && length < buffer.size()) {
        password = std::make_unique<Password>(buffer.data(), length);
    }
    OPENSSL_cleanse(buffer.data(), buffer.size());
    if (!password) throw ZipError(length == buffer.size() ? "password too long" : "no password");
    return password;
}

// The archive being replaced is never archived into its successor.
ExcludedFile earlierArchive(const std::string& target) {
    struct stat st;
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {st.st_dev, st.st_ino};
}

int32_t archive(const ZCL& command, const ArchiveOptions& options, const Reporter& reporter) {
    const std::string target = targetOf(command);
    const selection::Request request = selection::splitNames(namesOf(command));
    checkTargetFolder(target);  // before a long walk that could only end in failure
    const std::unique_ptr<Password> password =
        options.flag(ZP_FLAG_ENCRYPT_FILES) ? passwordFor(target, reporter) : nullptr;
    // The temporary file of this call is made only after the selection, so it
    // cannot be in it; the pattern keeps out those that earlier calls left.
    const Selection selection =
        selectEntries(request, temporaryPattern(target), options, reporter, earlierArchive(target));
    if (selection.entries.empty()) throw ZipError("nothing to archive, no archive written");

    PendingArchive pending(target);
    OutputFile out(pending.fd());
    WriteOutcome outcome;
    {
        DeflateEngine engine(selection.entries, options.compressionLevel(), password.get());
        ArchiveWriter writer(out, selection.entries, options, reporter);
        outcome = writer.write(engine);
    }
    if (outcome.cancelled) throw ZipError("cancelled, no archive written");
    if (outcome.entries == 0) throw ZipError("nothing could be read, no archive written");
    pending.commit();
    const bool incomplete = selection.incomplete || outcome.incomplete;
    return incomplete ? ZP_RESULT_SOURCES_MISSING : ZP_RESULT_OK;
}

}  // namespace

int32_t runArchive(const ZCL& command, const ArchiveOptions& options,
                   const ZIPUSERFUNCTIONS& callbacks) {
    const bool verbose = options.flag(ZP_FLAG_VERBOSE) && !options.flag(ZP_FLAG_QUIET);
    const Reporter reporter(callbacks, verbose);
    try {
        return archive(command, options, reporter);
    } catch (const std::bad_alloc&) {
        reporter.problem("zip error: out of memory, no archive written");
    } catch (const std::exception& error) {
        reporter.problem(std::string("zip error: ") + error.what());
    }
    return ZP_RESULT_NO_ARCHIVE;
}

}  // namespace zip32
