/*
 * Plays the server side of TDS connections for tests. Each accepted socket gets a session record
 * and is taken through pre-login, an optional TLS handshake and login, then a loop that answers
 * each batch or procedure call with the first scripted reply whose fragment occurs in its text.
 * Channel turns messages into packets and back, with or without TLS. Sessions write what they see
 * into their records under one mutex, and a condition variable wakes tests waiting for a state.
 * The same pair carries the stop flag, which cuts pauses short.
 */
#include "mssql/tds_peer.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <stdexcept>

#include "mssql/tds_tls.hpp"
#include "mssql/tds_tokens.hpp"

namespace morvex::testing::tds {
namespace {

// A packet header holds the type in byte 0, the status in byte 1 and the length in bytes 2 and 3,
// high byte first. That length counts the header too.
constexpr std::size_t header_size = 8;
// Includes the header, so one packet carries at most 4088 payload bytes.
constexpr std::size_t max_packet = 4096;
constexpr std::uint8_t end_of_message = 0x01;

// A message put together from its packets, without their headers. The type is taken from the last
// packet read.
struct Message {
    std::uint8_t type = 0;
    Bytes payload;
};

// One connection's TDS packets: on the socket as they are, or inside TLS records once a handshake
// has put a TLS session in place.
class Channel {
public:
    explicit Channel(int socket) : socket_(socket) {}

    void use_tls(std::unique_ptr<TlsSession> tls) { tls_ = std::move(tls); }
    void drop_tls() {
        tls_.reset();
        // Reads without TLS bypass this buffer, but input_waiting() looks at it. Bytes left here
        // would make it report input that no read could take.
        pending_.clear();
    }
    bool encrypted() const { return tls_ != nullptr; }
    // Whether the client has sent something not read yet.
    bool input_waiting() const {
        // Has to come before the poll: one read from the socket can decrypt more than was asked
        // for, so a message may be waiting here while the socket itself is quiet.
        if (!pending_.empty()) return true;
        pollfd readable{socket_, POLLIN, 0};
        // The zero timeout makes this a check and not a wait. It also reports a closed connection
        // as input, and the read that follows then finds the end.
        return ::poll(&readable, 1, 0) > 0;
    }

    // One whole client message: its packets' payloads up to the one marked end of message. None
    // when the client closed the connection (or the peer is shutting it down).
    std::optional<Message> read_message() {
        Message message;
        for (;;) {
            std::uint8_t header[header_size];
            if (!read_exactly(header, header_size)) return std::nullopt;
            const std::size_t length = (header[2] << 8) | header[3];
            // Guards the subtractions below, which would wrap round to a huge size for a length
            // under 8.
            if (length < header_size) return std::nullopt;
            message.type = header[0];
            const std::size_t start = message.payload.size();
            // Grows the payload by this packet's share and keeps what earlier packets brought. A
            // length of 256 adds 248 bytes.
            message.payload.resize(start + length - header_size);
            if (!read_exactly(message.payload.data() + start, length - header_size)) return std::nullopt;
            if (header[1] & end_of_message) return message;
        }
    }

    // Sends `payload` as packets of `type`; `finished` false leaves even the last packet unmarked.
    bool send_message(const Bytes &payload, bool finished = true, std::uint8_t type = reply_message) {
        return write_all(framed(payload, finished, type));
    }

    // Sends `bytes` as they are, inside TLS when it is in place.
    bool send_wire(const Bytes &bytes) { return write_all(tls_ ? tls_->encrypt(bytes) : bytes); }

    // Sends whole reply messages with one write, so the client finds them all there at once.
    bool send_replies(const std::vector<Bytes> &payloads) {
        // Each payload keeps its own end-of-message mark and its own packet numbering, so the
        // client still sees separate messages although they share a write.
        Bytes all;
        for (const auto &payload : payloads) {
            const Bytes packets = framed(payload, true, reply_message);
            all.insert(all.end(), packets.begin(), packets.end());
        }
        return write_all(all);
    }

private:
    bool receive_some(std::uint8_t *into, std::size_t size, std::size_t &got) {
        for (;;) {
            const ssize_t count = ::recv(socket_, into, size, 0);
            if (count < 0 && errno == EINTR) continue;
            // Zero means the other side has closed and a negative count is an error. Callers treat
            // both as the end of the connection.
            if (count <= 0) return false;
            got = static_cast<std::size_t>(count);
            return true;
        }
    }

    bool read_exactly(std::uint8_t *into, std::size_t size) {
        if (!tls_) {
            // recv may return less than asked, so the loop moves the target forward by what came
            // until nothing is missing. A size of zero, as for a packet with only a header,
            // succeeds without touching the socket.
            for (std::size_t got = 0; size > 0; into += got, size -= got)
                if (!receive_some(into, size, got)) return false;
            return true;
        }
        // TLS records do not line up with the sizes asked for, so decrypted bytes are collected
        // until there are enough. What is left over stays in front for the next call.
        while (pending_.size() < size) {
            std::uint8_t records[4096];
            std::size_t got = 0;
            if (!receive_some(records, sizeof records, got)) return false;
            const Bytes plain = tls_->decrypt(records, got);
            pending_.insert(pending_.end(), plain.begin(), plain.end());
        }
        std::copy_n(pending_.begin(), size, into);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        return true;
    }

    // The packets of one message, encrypted when TLS is in place.
    Bytes framed(const Bytes &payload, bool finished, std::uint8_t type) {
        Bytes out;
        // An empty unfinished message produces no bytes at all. An empty finished one still goes
        // through the loop once and becomes a single header with the end mark.
        if (payload.empty() && !finished) return out;
        std::uint8_t packet_id = 1;
        std::size_t at = 0;
        do {
            // For 5000 payload bytes the chunks are 4088 and 912, and the packet lengths 4096 and
            // 920. Only the second is the last and can carry the end mark.
            const std::size_t chunk = std::min(max_packet - header_size, payload.size() - at);
            const bool last = at + chunk == payload.size();
            const std::size_t length = header_size + chunk;
            Bytes packet = {type,
                            static_cast<std::uint8_t>(last && finished ? end_of_message : 0),
                            static_cast<std::uint8_t>(length >> 8),
                            static_cast<std::uint8_t>(length),
                            0,
                            0,
                            packet_id++,
                            0};
            packet.insert(packet.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                          payload.begin() + static_cast<std::ptrdiff_t>(at + chunk));
            // Each packet is encrypted as it is built. TLS numbers its records, so the result has
            // to be written in the order in which it was framed.
            const Bytes wire = tls_ ? tls_->encrypt(packet) : packet;
            out.insert(out.end(), wire.begin(), wire.end());
            at += chunk;
        } while (at < payload.size());
        return out;
    }

    bool write_all(const Bytes &bytes) {
        const std::uint8_t *data = bytes.data();
        for (std::size_t size = bytes.size(); size > 0;) {
            // send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed connection into an error return; without it SIGPIPE could end the whole
            // test process.
            const ssize_t sent = ::send(socket_, data, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    int socket_;
    std::unique_ptr<TlsSession> tls_;
    Bytes pending_;  // decrypted bytes not read yet
};

// Runs the server side of a TLS handshake whose records travel in pre-login packets, starting with
// the client's first one; on success the channel carries TLS from then on.
bool establish_tls(Channel &channel, Message hello) {
    auto tls = std::make_unique<TlsSession>();
    for (;;) {
        const Bytes answer = tls->handshake(hello.payload);
        // The answer goes out before the outcome is looked at, so the last handshake bytes reach
        // the client even when the handshake has just finished or failed. The channel has no TLS
        // yet, so the pre-login packets themselves are plain.
        if (!answer.empty() && !channel.send_message(answer, true, prelogin_message)) return false;
        if (tls->established()) {
            channel.use_tls(std::move(tls));
            return true;
        }
        if (tls->failed()) return false;
        auto next = channel.read_message();
        if (!next || next->type != prelogin_message) return false;
        hello = std::move(*next);
    }
}

// The refusal for a wrong password, with the error number SQL Server itself uses for a failed
// login.
ServerMessage login_failure_for(const std::string &user) {
    return {18456, 14, "Login failed for user '" + user + "'.", 1};
}

}  // namespace

TdsPeer::TdsPeer(Options options)
    : options_(std::move(options)), listener_([this](int socket) -> std::function<void()> {
          std::lock_guard lock(mutex_);
          sessions_.emplace_back();
          // Captures the index and not a reference to the record, because a later connection can
          // make the vector move its elements.
          return [this, index = sessions_.size() - 1, socket] { serve(index, socket); };
      }) {}

TdsPeer::~TdsPeer() {
    {
        std::lock_guard lock(mutex_);
        // Set before the listener stops, so that a session whose connection then ends does not put
        // it down to the client. The lock is released first because the sessions need the same
        // mutex to see the flag.
        stopping_ = true;
    }
    changed_.notify_all();
    listener_.stop();
}

void TdsPeer::script(std::string fragment, Reply reply) {
    reply_tokens(reply);  // a value that does not fit its column fails here, in the test, not in the peer
    std::lock_guard lock(mutex_);
    scripts_.emplace_back(std::move(fragment), std::move(reply));
}

std::vector<SessionRecord> TdsPeer::sessions() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can examine it while sessions go on changing the records.
    return sessions_;
}

template <typename Change>
void TdsPeer::record(std::size_t index, Change change) {
    {
        std::lock_guard lock(mutex_);
        // Runs with the mutex held. A change must therefore not call stopping(), sessions() or
        // anything else that locks it.
        change(sessions_[index]);
    }
    changed_.notify_all();
}

bool TdsPeer::wait_for(const std::function<bool(const std::vector<SessionRecord> &)> &ready,
                       std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate also runs under the mutex, so it should use the records it is given and not
    // call sessions(). The result is false if the limit passes before it holds.
    return changed_.wait_for(lock, limit, [&] { return ready(sessions_); });
}

bool TdsPeer::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

bool TdsPeer::pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // True when the whole delay went by, false once the peer is stopping. Notifications about
    // session changes wake the wait too, but the predicate sends it back to sleep. A zero delay
    // returns at once.
    return !changed_.wait_for(lock, delay, [this] { return stopping_; });
}

Reply TdsPeer::reply_for(const std::string &text) const {
    std::lock_guard lock(mutex_);
    // Scripts are tried in the order they were added and the first match wins, so a specific
    // fragment has to be scripted before a more general one. An empty fragment matches every
    // request.
    for (const auto &[fragment, reply] : scripts_)
        if (text.find(fragment) != std::string::npos) return reply;
    return Reply::nothing();
}

void TdsPeer::serve(std::size_t index, int socket) {
    if (options_.behaviour != Behaviour::CloseAfterAccept) run_session(index, socket);
}

void TdsPeer::run_session(std::size_t index, int socket) {
    Channel channel(socket);
    // Reads the flag directly because record() already holds the mutex. A connection that ends
    // while the peer is stopping is not counted as closed by the client.
    const auto closed = [&] { record(index, [this](SessionRecord &session) { session.client_closed = !stopping_; }); };
    const auto receive = [&] {
        auto message = channel.read_message();
        if (!message) closed();
        return message;
    };
    // A write fails only once the client has gone (or the peer is stopping).
    const auto send = [&](const Bytes &payload, bool finished = true, std::uint8_t type = reply_message) {
        const bool sent = channel.send_message(payload, finished, type);
        if (!sent) closed();
        return sent;
    };
    // The last result's rows over and over until an attention ends them; false when the session is over.
    const auto endless_rows = [&](const Reply &reply) {
        // The reply's last part must be a result set, or std::get throws. The rows are encoded
        // once and the same bytes are sent each time round.
        const Bytes rows = row_tokens(std::get<ResultSet>(reply.parts().back()));
        const bool acknowledges = reply.ending() == Reply::Ending::EndlessRows;
        for (;;) {
            // Takes in everything that has arrived before sending the next block. If attention is
            // to be ignored, it is only counted, and the rows go on until the client leaves or the
            // peer stops.
            while (channel.input_waiting()) {
                const auto next = receive();
                if (!next) return false;
                if (next->type != attention_message) continue;
                record(index, [](SessionRecord &session) { ++session.attentions; });
                if (acknowledges) return send(attention_acknowledged());
            }
            if (stopping() || !send(rows, false)) return false;
        }
    };
    const auto prelogin = receive();
    if (!prelogin || prelogin->type != prelogin_message) return;
    record(index, [&](SessionRecord &session) { session.client_encryption = client_encryption(prelogin->payload); });
    if (options_.behaviour == Behaviour::NeverAnswerPrelogin) {
        // Keeps reading without answering, so the client meets silence and not a closed
        // connection. Its departure ends the loop and is recorded by receive().
        while (receive()) {
        }
        return;
    }
    const Bytes prelogin_answer = options_.prelogin_answer.value_or(prelogin_reply(options_.encryption));
    const auto prelogin_type = options_.prelogin_answer_type.value_or(reply_message);
    // Limited to the answer's size so that the iterator below stays in range. With no split the
    // first part is empty and is not sent.
    const std::size_t split = std::min(options_.prelogin_answer_split.value_or(0), prelogin_answer.size());
    const auto split_at = prelogin_answer.begin() + static_cast<std::ptrdiff_t>(split);
    // A split answer is still one message: the first part goes out unmarked and the rest carries
    // the end mark. If the split equals the whole size, the second packet is a header alone.
    if (!pause(options_.reply_delay) ||
        (split > 0 && !send(Bytes(prelogin_answer.begin(), split_at), false, prelogin_type)) ||
        !send(Bytes(split_at, prelogin_answer.end()), true, prelogin_type))
        return;
    if (options_.behaviour == Behaviour::CloseAfterPrelogin) return;

    auto login7 = receive();
    // The client decides whether TLS begins: another pre-login message here carries its first
    // handshake bytes, while any other type is taken as the login itself.
    if (login7 && login7->type == prelogin_message) {
        record(index, [](SessionRecord &session) { session.tls_handshake_started = true; });
        if (!establish_tls(channel, std::move(*login7))) return;
        login7 = receive();
        record(index, [&](SessionRecord &session) { session.login_encrypted = login7.has_value(); });
        // ENCRYPT_OFF from the server: only the login travels in TLS.
        if (options_.encryption == Encryption::Off) channel.drop_tls();
    }
    if (!login7) return;
    const auto login = login7->type == login7_message ? read_login(login7->payload) : std::nullopt;
    if (!login) return;
    // Recorded before the decision below, so a test can also see what a refused client sent.
    record(index, [&](SessionRecord &session) { session.login = login; });
    // A configured error takes precedence, and the password is compared only if there is no such
    // error and one was set.
    std::optional<ServerMessage> refusal = options_.login_error;
    if (!refusal && options_.password && !login_password_is(login7->payload, *options_.password))
        refusal = login_failure_for(login->user);
    if (!pause(options_.reply_delay)) return;
    if (options_.login_dribble) {
        // Encoded once as an informational message and sent unmarked below, so the client keeps
        // receiving data but its login reply does not end.
        const Bytes info = reply_tokens(Reply::message({5701, 0, "Still logging in."}).then_wait_for_attention());
        const auto until = std::chrono::steady_clock::now() + options_.login_dribble->lasting;
        // Stops when the time is up, when the peer is stopping or when a write fails. The session
        // then ends with the login neither accepted nor refused.
        while (std::chrono::steady_clock::now() < until && pause(options_.login_dribble->interval) &&
               send(info, false)) {
        }
        return;
    }
    if (refusal) {
        send(login_refused(*refusal));
        return;
    }
    if (!send(login_accepted(*login, options_.route, options_.login_ack))) return;

    while (const auto request = receive()) {
        // An attention that arrives between requests is counted and acknowledged too, and the
        // session goes on.
        if (request->type == attention_message) {
            record(index, [](SessionRecord &session) { ++session.attentions; });
            if (!send(attention_acknowledged())) return;
            continue;
        }
        std::string text;
        Answering answering = Answering::Batch;
        if (request->type == sql_batch_message) {
            text = batch_text(request->payload);
            // Recorded before the delay and the reply, so a test can wait for the batch to arrive
            // while its answer is still held back.
            record(index, [&](SessionRecord &session) {
                session.batches.push_back(text);
                session.batches_encrypted = channel.encrypted();
            });
        } else if (request->type == rpc_message) {
            auto call = read_rpc(request->payload);
            if (!call) return;
            answering = Answering::Procedure;
            // The first parameter's text is what the scripts are matched against. It must be
            // copied before the call is moved into the record below.
            if (!call->parameters.empty()) text = call->parameters.front().text.value_or("");
            record(index, [&](SessionRecord &session) { session.calls.push_back(std::move(*call)); });
        } else {
            return;
        }
        const Reply reply = reply_for(text);
        if (!pause(options_.reply_delay)) return;
        // Raw bytes go out without packet headers, so the script has to supply any framing itself.
        if (reply.wire_bytes()) {
            if (!channel.send_wire(*reply.wire_bytes())) return;
            continue;
        }
        // Both replies are joined into one message with a single end mark, while the case below
        // sends two marked messages in one write.
        if (reply.trailing_glued()) {
            Bytes glued = reply_tokens(reply, answering);
            const Bytes extra = reply_tokens(reply.trailing().front(), answering);
            glued.insert(glued.end(), extra.begin(), extra.end());
            if (!channel.send_message(glued)) return;
            continue;
        }
        if (!reply.trailing().empty()) {
            if (!channel.send_replies(
                    {reply_tokens(reply, answering), reply_tokens(reply.trailing().front(), answering)}))
                return;
            continue;
        }
        // Only a complete reply gets the end mark. With any other ending the client has the tokens
        // but is still waiting for the rest of the message.
        if (!send(reply_tokens(reply, answering), reply.ending() == Reply::Ending::Complete)) return;
        if (reply.ending() == Reply::Ending::Close) return;
        if (reply.ending() == Reply::Ending::EndlessRows ||
            reply.ending() == Reply::Ending::EndlessRowsIgnoringAttention) {
            if (!endless_rows(reply)) return;
            continue;
        }
        if (reply.ending() == Reply::Ending::IgnoreAttention) {
            // Counts attentions without acknowledging them and holds the connection open until the
            // client gives up and closes it.
            while (const auto next = receive()) {
                if (next->type == attention_message)
                    record(index, [](SessionRecord &session) { ++session.attentions; });
            }
            return;
        }
        if (reply.ending() == Reply::Ending::WaitForAttention) {
            // Whatever else arrives first is not an answer to the running batch; only attention ends it.
            for (;;) {
                const auto next = receive();
                if (!next) return;
                if (next->type != attention_message) continue;
                record(index, [](SessionRecord &session) { ++session.attentions; });
                // The acknowledgement ends the open reply, and the session returns to waiting for
                // the next request.
                if (!send(attention_acknowledged())) return;
                break;
            }
        }
    }
}

}  // namespace morvex::testing::tds
