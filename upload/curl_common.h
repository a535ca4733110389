// What every libcurl transport of the destinations shares: one global
// initialisation, the time limits set on a handle, the failures worth another
// try, and the pin of the certificate a TLS server presented.
#pragma once

#include <QString>

#include <curl/curl.h>

#include "upload/destination.h"

// curl_global_init, once per process, before the first handle.
void initCurlOnce();

// The connect, reply and stall limits on `handle`. A transfer slower than a
// byte a second over the whole stall limit counts as no byte moved.
void setTimeLimits(CURL* handle, const RemoteTimeLimits& limits);

// Failures of the network rather than refusals of the server: worth another try.
bool isTransient(CURLcode code);

// The pin (server_key.h) of the certificate the server of
// `handle`'s last request presented; empty when it presented none
// (CURLOPT_CERTINFO must have been set).
QString presentedCertificatePin(CURL* handle);
