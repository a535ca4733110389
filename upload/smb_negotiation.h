// Whether an SMB server would encrypt a session: the start of SMB2's
// negotiation (MS-SMB2 2.2.3, 2.2.4), sent on a connection of its own and
// ended after the server's answer, before any login. libsmbclient asks for
// encryption but tells nobody whether it got it, so SmbClient asks first.
#pragma once

#include <QString>
#include <chrono>

// True when the server at `host`:`port` answers a negotiation offering SMB
// 3.0 and 3.0.2 with encryption by choosing one of them and saying it can
// encrypt; false for any other answer, none within `limit`, or no connection.
bool offersEncryption(const QString& host, quint16 port, std::chrono::seconds limit);
