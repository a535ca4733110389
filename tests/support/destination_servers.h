// The servers of every destination besides FTP and SFTP, by kind, for tables
// of cases that run against each.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/destination_server.h"

enum class DestinationKind { RcloneWebDav, ApacheWebDav, S3, Smb };

std::vector<DestinationKind> allDestinationKinds();
// A name for test cases: "RcloneWebDav", ...
std::string destinationKindName(DestinationKind kind);
// Starts the server; its skipReason() says when it cannot run here.
std::unique_ptr<DestinationServer> startDestinationServer(DestinationKind kind);
