// The scripted peer's TLS: the server side of one TLS 1.2 session over memory buffers, with a
// self-signed certificate for 127.0.0.1 made for the peer, so the peer decides how the records
// travel: inside pre-login packets during the handshake and on the socket afterwards, as TDS does.
// No system store trusts the certificate, so a client that validates it must refuse it.
#pragma once

#include <memory>

#include "mssql/tds_peer.hpp"

namespace morvex::testing::tds {

class TlsSession {
public:
    TlsSession();  // throws std::runtime_error when OpenSSL cannot set one up
    ~TlsSession();
    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    // Takes the client's handshake bytes and answers what to send back. Once established() the
    // handshake is over; failed() when the client's bytes ended it.
    Bytes handshake(const Bytes &from_client);
    bool established() const;
    bool failed() const { return failed_; }

    // After the handshake: the plain bytes in the client's records, and the records for plain bytes.
    Bytes decrypt(const std::uint8_t *records, std::size_t size);
    Bytes encrypt(const Bytes &plain);

private:
    struct OpenSsl;
    Bytes drain_output();
    std::unique_ptr<OpenSsl> ssl_;
    bool failed_ = false;
};

}  // namespace morvex::testing::tds
