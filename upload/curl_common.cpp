/*
 * Holds the libcurl handling that the transports have in common. A transport runs the global
 * set-up, makes a handle, puts the time limits on it, and after a request sorts the result code or
 * reads the server's certificate from that same handle. Nothing is kept here between calls but the
 * once-only flag.
 */
#include "upload/curl_common.h"

#include <mutex>

#include "upload/server_key.h"

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The casts matter: curl_easy_setopt is variadic and reads these options as long, so a count of
// another width could be misread.
void setTimeLimits(CURL* handle, const RemoteTimeLimits& limits) {
    constexpr long kLowestSpeed = 1;
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>(limits.reply.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowestSpeed);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
}

bool isTransient(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_FTP_ACCEPT_TIMEOUT:
        case CURLE_FTP_CANT_GET_HOST:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        // libcurl gives a lost SSH session and SFTP's bare "failure" status (a
        // full disk on OpenSSH) the same code; refusals have codes of their own.
        case CURLE_SSH:
            return true;
        default:
            return false;
    }
}

QString presentedCertificatePin(CURL* handle) {
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CERTINFO, &info) != CURLE_OK || !info ||
        info->num_of_certs < 1)
        return {};
    // Entry 0 is the server's own certificate. Each field reads "Name:content", so mid(5) drops
    // "Cert:" and leaves the PEM text.
    for (curl_slist* field = info->certinfo[0]; field; field = field->next) {
        const QByteArray text(field->data);
        if (text.startsWith("Cert:")) return certificateKeyPin(text.mid(5));
    }
    return {};
}
