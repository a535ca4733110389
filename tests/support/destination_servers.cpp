/*
 * Gives tables of test cases their destinations: the list of kinds to loop over, a printable name
 * for each, and a newly made server that the caller owns.
 */
#include "support/destination_servers.h"

#include "support/s3_server.h"
#include "support/smb_server.h"
#include "support/webdav_servers.h"

std::vector<DestinationKind> allDestinationKinds() {
    return {DestinationKind::RcloneWebDav, DestinationKind::ApacheWebDav, DestinationKind::S3,
            DestinationKind::Smb};
}

std::string destinationKindName(DestinationKind kind) {
    switch (kind) {
        case DestinationKind::RcloneWebDav:
            return "RcloneWebDav";
        case DestinationKind::ApacheWebDav:
            return "ApacheWebDav";
        case DestinationKind::S3:
            return "S3";
        case DestinationKind::Smb:
            return "Smb";
    }
    // Each kind returns from the switch, so only a value outside the enum gets here.
    return "Unknown";
}

std::unique_ptr<DestinationServer> startDestinationServer(DestinationKind kind) {
    switch (kind) {
        case DestinationKind::RcloneWebDav:
            return std::make_unique<WebDavServer>(WebDavServer::Kind::Rclone);
        case DestinationKind::ApacheWebDav:
            return std::make_unique<WebDavServer>(WebDavServer::Kind::Apache);
        case DestinationKind::S3:
            return std::make_unique<S3Server>();
        case DestinationKind::Smb:
            // Smb leaves the switch to share the return below, which also serves a value outside
            // the enum, so each path hands back a server and not null.
            break;
    }
    return std::make_unique<SmbServer>();
}
