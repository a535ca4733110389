// Ports for the servers the tests start on 127.0.0.1.
#pragma once

#include <QtGlobal>

class ChildProcess;

// A port the kernel just gave a socket that was then closed: free, unless
// another program takes it meanwhile.
quint16 freePort();

// Whether something accepts connections on 127.0.0.1:`port`.
bool acceptsConnections(quint16 port);

// Waits until `server` accepts connections on `port`; false when it ended
// or the time passed first.
bool waitUntilListening(ChildProcess& server, quint16 port, int timeoutMs);
