// Whether an SMB server would encrypt a session: the start of SMB2's
// negotiation (MS-SMB2 2.2.3, 2.2.4), sent on a connection of its own and
// ended after the server's answer, before any login. libsmbclient asks for
// encryption but tells nobody whether it got it, so SmbClient asks first.
#pragma once

#include <QString>
#include <chrono>

enum class SmbEncryption {
    Offered,     // the server chose SMB 3.0 or 3.0.2 and said it can encrypt
    NotOffered,  // any other answer, or no connection (which the login then tells)
    Silent,      // the connection was taken and nothing came within the limit
};

// What the server at `host`:`port` answers a negotiation offering SMB 3.0 and
// 3.0.2 with encryption, waiting up to `limit` for each step.
SmbEncryption askEncryption(const QString& host, quint16 port, std::chrono::seconds limit);
