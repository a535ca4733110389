// Drives libzip32.so the way the program does: maps the library beside this
// executable, sets the options, registers callbacks and archives the names
// given. Exit status: the archive call's result code (2 for a usage error).
//
//   zip32_driver [-0 ... -9] [-v] [-r] [-e] ARCHIVE NAME...
//
// -e encrypts (AES-256) with the password in the environment variable
// ZIP32_PASSWORD, kept off the command line where any user could read it.
//
// NAME is a file path or a folder path with a pattern, e.g. /data/docs/*.*
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zip32.h"

namespace {

struct Library {
    void* handle = nullptr;
    ZpInitFn init = nullptr;
    ZpSetOptionsFn setOptions = nullptr;
    ZpArchiveFn archive = nullptr;
    ~Library() {
        if (handle) dlclose(handle);
    }
};

std::string besideExecutable(const char* file) {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("./x");
    return self.substr(0, self.rfind('/') + 1) + file;
}

bool load(Library& lib) {
    const std::string path = besideExecutable("libzip32.so");
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    lib.init = reinterpret_cast<ZpInitFn>(dlsym(lib.handle, "ZpInit"));
    lib.setOptions = reinterpret_cast<ZpSetOptionsFn>(dlsym(lib.handle, "ZpSetOptions"));
    lib.archive = reinterpret_cast<ZpArchiveFn>(dlsym(lib.handle, "ZpArchive"));
    return lib.init && lib.setOptions && lib.archive;
}

int32_t printLine(const char* buffer, uint32_t size) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(size), buffer);
    return static_cast<int32_t>(size);
}

// Writes ZIP32_PASSWORD into the library's buffer; declines when it is unset
// or does not fit.
int32_t passwordFromEnvironment(char* buffer, int32_t size, const char*, const char*) {
    const char* password = std::getenv("ZIP32_PASSWORD");
    if (!password || std::strlen(password) >= static_cast<size_t>(size)) return -1;
    std::strcpy(buffer, password);
    return 1;
}

int32_t keepGoing(const char*, uint32_t) {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ZPOPT options{};
    options.level = '6';
    int first = 1;
    for (; first < argc && argv[first][0] == '-' && argv[first][1] != '\0'; ++first) {
        const char flag = argv[first][1];
        if (flag >= '0' && flag <= '9')
            options.level = flag;
        else if (flag == 'v')
            options.flags[ZP_FLAG_VERBOSE] = -1;
        else if (flag == 'r')
            options.recurse = 1;
        else if (flag == 'e')
            options.flags[ZP_FLAG_ENCRYPT_FILES] = -1;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: %s [-0...-9] [-v] [-r] [-e] ARCHIVE NAME...\n", argv[0]);
        return 2;
    }
    Library lib;
    if (!load(lib)) return 2;
    ZIPUSERFUNCTIONS callbacks{printLine, nullptr, passwordFromEnvironment, keepGoing};
    if (!lib.setOptions(&options)) return 2;
    lib.init(&callbacks);
    std::vector<char*> names(argv + first + 1, argv + argc);
    ZCL command{static_cast<int32_t>(names.size()), argv[first], names.data()};
    return lib.archive(command);
}
