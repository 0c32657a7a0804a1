#include "db/mssql/login_answers.hpp"

#include <fmt/format.h>

namespace morvex::db::mssql {
namespace {

thread_local LoginAnswers *current_answers = nullptr;

constexpr std::size_t packet_header_size = 8;
constexpr std::uint8_t reply_message = 0x04;
constexpr std::uint8_t end_of_message = 0x01;
// Far above any pre-login or login answer: a server that sends more is not kept beyond it.
constexpr std::size_t kept_bytes_per_message = std::size_t{16} * 1024;

constexpr std::uint8_t encryption_option = 0x01;
constexpr std::uint8_t options_end = 0xFF;
constexpr std::uint8_t encrypt_on = 0x01;
constexpr std::uint8_t encrypt_required = 0x03;
// Set over one of the four values above: the request for certificate-based authentication.
constexpr std::uint8_t client_certificate = 0x80;

constexpr std::uint8_t error_token = 0xAA;
constexpr std::uint8_t loginack_token = 0xAD;
// The fields of a login acknowledgement: interface, TDS version, the program's name (one length
// byte, here for an empty name), its version.
constexpr std::size_t shortest_loginack = 1 + 4 + 1 + 4;
// The TDS versions a login acknowledgement of a server this client speaks with names.
constexpr std::uint32_t spoken_versions[] = {0x07000000, 0x07010000, 0x71000001, 0x72090002,
                                             0x730A0003, 0x730B0003, 0x74000004};

std::string malformed(std::string_view what) { return fmt::format("the server's reply was malformed: {}", what); }

std::uint16_t big_endian_u16(const std::vector<std::uint8_t> &bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

struct Prelogin {
    bool readable = false;
    std::optional<std::uint8_t> encryption;
};

// The option table: token, offset and length (both most significant byte first), up to 0xFF; each
// option's data lies inside the payload.
Prelogin read_prelogin(const std::vector<std::uint8_t> &payload) {
    Prelogin read;
    for (std::size_t at = 0; at < payload.size(); at += 5) {
        if (payload[at] == options_end) {
            read.readable = true;
            return read;
        }
        if (at + 5 > payload.size()) return {};
        const std::size_t offset = big_endian_u16(payload, at + 1);
        const std::size_t length = big_endian_u16(payload, at + 3);
        if (offset + length > payload.size()) return {};
        if (payload[at] == encryption_option && length >= 1) read.encryption = payload[offset];
    }
    return {};
}

struct LoginReply {
    bool readable = false;  // every token up to the end was one whose length is known
    bool server_error = false;
    std::optional<std::vector<std::uint8_t>> loginack;  // its fields
};

std::uint32_t little_u32(const std::vector<std::uint8_t> &bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

LoginReply read_login_reply(const std::vector<std::uint8_t> &payload) {
    LoginReply read;
    std::size_t at = 0;
    while (at < payload.size()) {
        const std::uint8_t token = payload[at++];
        switch (token) {
        case 0xAA:    // ERROR
        case 0xAB:    // INFO
        case 0xAD:    // LOGINACK
        case 0xE3:    // ENVCHANGE
        case 0xED: {  // SSPI
            if (at + 2 > payload.size()) return read;
            const std::size_t length = payload[at] | payload[at + 1] << 8;
            at += 2;
            if (at + length > payload.size()) return read;
            if (token == error_token) read.server_error = true;
            if (token == loginack_token && !read.loginack)
                read.loginack.emplace(payload.begin() + static_cast<std::ptrdiff_t>(at),
                                      payload.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
            break;
        }
        case 0xFD:  // DONE
        case 0xFE:  // DONEPROC
        case 0xFF:  // DONEINPROC
            at += 12;
            break;
        case 0xAE:  // FEATUREEXTACK: features up to 0xFF, each an id, a length and its data
            for (;;) {
                if (at >= payload.size()) return read;
                if (payload[at++] == 0xFF) break;
                if (at + 4 > payload.size()) return read;
                at += 4 + static_cast<std::size_t>(little_u32(payload, at));
            }
            break;
        default: return read;
        }
    }
    read.readable = at == payload.size();
    return read;
}

}  // namespace

LoginAnswers::LoginAnswers() : previous_(current_answers) { current_answers = this; }

LoginAnswers::~LoginAnswers() { current_answers = previous_; }

bool LoginAnswers::record_packet(const std::uint8_t *packet, std::size_t length) noexcept {
    auto *answers = current_answers;
    if (answers == nullptr || length < packet_header_size) return false;
    if (!answers->first_type_) answers->first_type_ = packet[0];
    if (packet[0] != reply_message) return false;
    try {
        if (!answers->message_open_) answers->messages_.emplace_back();
        auto &message = answers->messages_.back();
        const std::size_t room = kept_bytes_per_message - std::min(message.size(), kept_bytes_per_message);
        const std::size_t taken = std::min(length - packet_header_size, room);
        message.insert(message.end(), packet + packet_header_size, packet + packet_header_size + taken);
        answers->message_open_ = (packet[1] & end_of_message) == 0;
        // Only whole tokens and options are read, so a message not ended yet can already refuse.
        return answers->refusal_reason().has_value();
    } catch (...) {
        // Without memory to keep the answer, nothing more is said of it.
        answers->messages_.clear();
        answers->message_open_ = false;
        return false;
    }
}

std::optional<std::string> LoginAnswers::failure_reason(bool encrypt) const {
    if (first_type_ && *first_type_ != reply_message) {
        return malformed(
            fmt::format("its pre-login answer came in a packet of type 0x{:02x}, not in a reply (0x04)", *first_type_));
    }
    if (messages_.empty()) return std::nullopt;
    // db-lib reads the pre-login answer from its first packet alone and fails one that goes on in a
    // second: the part it saw is no whole answer to judge.
    if (messages_.size() == 1 && message_open_) {
        return "the server sent its pre-login answer in more than one packet, which TDS allows but db-lib (the "
               "client's TDS library) cannot read";
    }
    if (messages_[0].empty()) return malformed("its pre-login answer is empty");
    const auto prelogin = read_prelogin(messages_[0]);
    if (!prelogin.readable) return malformed("its pre-login answer is not a list of pre-login options");
    if (!encrypt && (prelogin.encryption == encrypt_on || prelogin.encryption == encrypt_required)) {
        return "the server requires encryption, which the connection's SSL setting turns off";
    }
    if (messages_.size() < 2) return std::nullopt;
    const auto reply = read_login_reply(messages_[1]);
    if (reply.server_error) return std::nullopt;  // the server's own message says why
    if (reply.loginack && reply.loginack->size() < shortest_loginack)
        return malformed("its login acknowledgement is shorter than its fields");
    if (!reply.loginack && reply.readable) return malformed("its answer to the login holds no login acknowledgement");
    return std::nullopt;
}

std::optional<std::string> LoginAnswers::refusal_reason() const {
    if (messages_.empty()) return std::nullopt;
    const auto prelogin = read_prelogin(messages_[0]);
    if (prelogin.readable && prelogin.encryption && *prelogin.encryption > encrypt_required) {
        const auto value = *prelogin.encryption;
        if (value >= client_certificate && value - client_certificate <= encrypt_required) {
            return fmt::format("the server asks for certificate-based authentication (pre-login encryption 0x{:02x}), "
                               "which the client does not offer",
                               value);
        }
        return malformed(fmt::format(
            "its pre-login answer names encryption 0x{:02x}, which is not one of the protocol's values", value));
    }
    if (messages_.size() < 2) return std::nullopt;
    const auto reply = read_login_reply(messages_[1]);
    if (!reply.loginack || reply.loginack->size() < shortest_loginack) return std::nullopt;
    const auto &ack = *reply.loginack;
    const std::uint32_t version = static_cast<std::uint32_t>(ack[1]) << 24 | static_cast<std::uint32_t>(ack[2]) << 16 |
                                  static_cast<std::uint32_t>(ack[3]) << 8 | ack[4];
    for (const auto spoken : spoken_versions) {
        if (version == spoken) return std::nullopt;
    }
    return malformed(
        fmt::format("its login acknowledgement names TDS version 0x{:08x}, which the client does not speak", version));
}

}  // namespace morvex::db::mssql
