// What the server answered during one login: the pre-login answer and the answer to the login
// record, kept from the packets db-lib reads on the login's thread. db-lib says of most faults in
// them only that the login failed, and takes a login acknowledgement of any TDS version and a
// pre-login answer of any encryption value; these answers say what the server did, and tell as soon
// as a packet has come whether the login is to be refused.
// Invariant: only reply messages are kept (not the TLS handshake), at most a few KiB of each, and
// only while a LoginAnswers lives on the thread; of the other packets, only the first one's type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvex::db::mssql {

class LoginAnswers {
public:
    LoginAnswers();  // keeps what db-lib reads on this thread while it lives
    ~LoginAnswers();
    LoginAnswers(const LoginAnswers &) = delete;
    LoginAnswers &operator=(const LoginAnswers &) = delete;

    // One packet db-lib read on this thread, header included. True when the answers so far make
    // refusal_reason() refuse the login: nothing more of the login is to be read or sent.
    static bool record_packet(const std::uint8_t *packet, std::size_t length) noexcept;

    // Why a login db-lib failed failed, when the answers tell: the server demanded encryption
    // that `encrypt` off does not allow, or one of its answers was malformed.
    std::optional<std::string> failure_reason(bool encrypt) const;
    // Why a login is refused whatever db-lib made of it: the pre-login answer names an encryption
    // value the client cannot go on with, or the login acknowledgement a TDS version the client
    // does not speak.
    std::optional<std::string> refusal_reason() const;

private:
    std::vector<std::vector<std::uint8_t>> messages_;  // the payloads of the reply messages, in order
    bool message_open_ = false;                        // the last one has not ended yet
    std::optional<std::uint8_t> first_type_;           // of the first packet: the pre-login answer's
    LoginAnswers *previous_;
};

}  // namespace morvex::db::mssql
