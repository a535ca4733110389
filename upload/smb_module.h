// The SMB destination lives in a module of its own, libquorvel_smb.so, the
// only part of the program that links libsmbclient: Samba's libraries are
// some sixty of the program's, and a command or a run that reaches no SMB
// share never maps them. The module is loaded at the first SMB destination
// and stays loaded until the process ends.
//
// It is found as the archive reader is (AppPaths::privateDirs()): beside the
// executable, then in <prefix>/lib/quorvel; never through the loader's
// search paths or the environment. Its code binds to the upload layer of the
// program that loads it (the program exports those symbols, smb_host.list),
// so a module of another build of the program is refused by its version.
#pragma once

#include <memory>

#include "upload/destination.h"

inline constexpr char kSmbModuleName[] = "libquorvel_smb.so";

// The module's one entry point: a new SMB destination (SmbClient.h), or none
// when `programVersion` is not the version the module was built for.
inline constexpr char kSmbFactoryName[] = "quorvel_smb_destination";
using SmbFactory = Destination* (*)(const char* programVersion);

// A new SMB destination, loading the module first when it is not yet. A
// module that is missing, cannot be loaded or is of another version raises a
// permanent UploadError naming it; a later call tries again.
std::unique_ptr<Destination> newSmbDestination();
