// The connection's link: the socket, the requests waiting by stream id, the frames queued for
// writing, and the reader and writer coroutines, which hold the link while they run.
// Invariant: every member is used on the link's strand only, except `open` (whether new requests may
// come), which anyone may read.
#include "db/cassandra/cql/connection.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "db/cassandra/cql/connection_errors.hpp"
#include "db/cassandra/cql/stream_ids.hpp"
#include "runtime/on_strand.hpp"

namespace morvex::db::cassandra::cql {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

using Strand = asio::strand<asio::any_io_executor>;

// The first step of reading a large body; every later one is as large as what has arrived.
constexpr std::size_t first_read_step = std::size_t{64} * 1024;

// One request waiting for its answer.
struct Waiter {
    Waiter(const Strand &strand, std::chrono::steady_clock::duration limit) : wake(strand, limit) {}

    asio::steady_timer wake;  // rings at the deadline; cancelled when the outcome is in
    std::optional<Result<ResponseFrame>> outcome;
    bool abandoned = false;  // the caller stopped waiting; the answer, when it comes, is dropped
};

}  // namespace

struct CqlConnection::Link : std::enable_shared_from_this<Link> {
    Link(tcp::socket connected, std::string contact_point)
        : strand(asio::make_strand(connected.get_executor())), socket(strand), contact_point(std::move(contact_point)) {
        // The socket must complete its operations on the strand, with the link's other users.
        boost::system::error_code error;
        const auto protocol = connected.local_endpoint(error).protocol();
        tcp::socket::native_handle_type handle = -1;
        if (!error) handle = connected.release(error);
        if (!error) socket.assign(protocol, handle, error);
        if (error) end(connection_failed(this->contact_point, error.message()));
    }

    Error closed_reason(const boost::system::error_code &error) const {
        if (error == asio::error::eof || error == asio::error::connection_reset) {
            return connection_closed(contact_point);
        }
        return connection_failed(contact_point, error.message());
    }

    void end(Error reason) {
        if (ended) return;
        ended = std::move(reason);
        open.store(false, std::memory_order_release);
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        for (auto &[stream, waiter] : waiting) {
            if (waiter->abandoned) continue;
            waiter->outcome = *ended;
            waiter->wake.cancel();
        }
        waiting.clear();
        outgoing.clear();
    }

    void deliver(ResponseFrame frame) {
        // Negative stream ids carry the server's events, which this client never registers for.
        if (frame.header.stream < 0) return;
        const auto found = waiting.find(frame.header.stream);
        if (found == waiting.end()) return;
        const auto waiter = std::move(found->second);
        waiting.erase(found);
        streams.release(frame.header.stream);
        if (waiter->abandoned) return;
        waiter->outcome = std::move(frame);
        waiter->wake.cancel();
    }

    void send(Bytes frame) {
        outgoing.push_back(std::move(frame));
        if (writing) return;
        writing = true;
        asio::co_spawn(strand, write_loop(shared_from_this()), asio::detached);
    }

    static asio::awaitable<void> write_loop(std::shared_ptr<Link> link) {
        while (!link->outgoing.empty() && !link->ended) {
            const Bytes frame = std::move(link->outgoing.front());
            link->outgoing.pop_front();
            boost::system::error_code error;
            co_await asio::async_write(link->socket, asio::buffer(frame),
                                       asio::redirect_error(asio::use_awaitable, error));
            if (error) link->end(link->closed_reason(error));
        }
        link->writing = false;
    }

    static asio::awaitable<void> read_loop(std::shared_ptr<Link> link) {
        while (!link->ended) {
            std::array<std::uint8_t, frame_header_size> header_bytes{};
            boost::system::error_code error;
            const std::size_t got = co_await asio::async_read(link->socket, asio::buffer(header_bytes),
                                                              asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                link->end(got == 0 ? link->closed_reason(error) : connection_torn(link->contact_point));
                co_return;
            }
            auto header = decode_response_header(header_bytes);
            if (!header) {
                link->end(std::move(header).error());
                co_return;
            }
            // The body is read in place, in steps that grow with what has arrived: its whole length
            // is reserved (address space only, within max_frame_body) but only the steps that came
            // are written, so resident memory follows the bytes and nothing is copied once they are in.
            ResponseFrame frame{*header, {}};
            frame.body.reserve(header->length);
            while (frame.body.size() < header->length) {
                const std::size_t arrived = frame.body.size();
                const std::size_t step = std::min<std::size_t>(header->length - arrived,
                                                               std::max(first_read_step, arrived));
                frame.body.resize(arrived + step);
                co_await asio::async_read(link->socket, asio::buffer(frame.body.data() + arrived, step),
                                          asio::redirect_error(asio::use_awaitable, error));
                if (error) {
                    link->end(connection_torn(link->contact_point));
                    co_return;
                }
            }
            link->deliver(std::move(frame));
        }
    }

    static asio::awaitable<Result<ResponseFrame>> exchange(std::shared_ptr<Link> link, Opcode opcode, Bytes body,
                                                           std::chrono::steady_clock::duration limit) {
        if (link->ended) co_return *link->ended;
        const auto stream = link->streams.acquire();
        if (!stream) co_return no_free_stream(link->contact_point);
        auto waiter = std::make_shared<Waiter>(link->strand, limit);
        link->waiting.emplace(*stream, waiter);
        link->send(encode_request(*stream, opcode, body));
        boost::system::error_code woken;
        co_await waiter->wake.async_wait(asio::redirect_error(asio::use_awaitable, woken));
        if (waiter->outcome) co_return std::move(*waiter->outcome);
        // Neither an answer nor the connection's end: the deadline rang or the caller was
        // cancelled. The stream id stays taken until the answer comes.
        waiter->abandoned = true;
        // A cancelled caller gets the aborted operation, as from any Asio wait, so that whoever
        // cancelled it (a race against a token, a time limit) answers for itself.
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
            throw boost::system::system_error(asio::error::operation_aborted);
        }
        // New requests go to a new connection from now on: on a peer that went silent they would
        // time out here as well before the check below could end this one. Requests already
        // waiting here keep their chance of an answer.
        link->open.store(false, std::memory_order_release);
        link->check_liveness(limit);
        co_return request_timed_out(link->contact_point, limit);
    }

    // A request that timed out may have met a slow statement or a dead peer that never closed
    // (a lost route, a host gone): an OPTIONS that goes unanswered within the same limit ends the
    // connection, so the session opens a new one instead of timing out on this one for ever.
    void check_liveness(std::chrono::steady_clock::duration limit) {
        if (checking_liveness || ended) return;
        checking_liveness = true;
        asio::co_spawn(
            strand,
            [link = shared_from_this(), limit]() -> asio::awaitable<void> {
                // Named before the co_await: g++ 12 may destroy a temporary inside it twice.
                auto asking = exchange(link, Opcode::Options, {}, limit);
                auto answered = co_await std::move(asking);
                link->checking_liveness = false;
                if (!answered && !link->ended) link->end(connection_silent(link->contact_point, limit));
            },
            asio::detached);
    }

    Strand strand;
    tcp::socket socket;
    const std::string contact_point;
    StreamIds streams;
    std::map<std::int16_t, std::shared_ptr<Waiter>> waiting;
    std::deque<Bytes> outgoing;
    bool writing = false;
    bool checking_liveness = false;
    std::optional<Error> ended;
    std::atomic<bool> open{true};
};

CqlConnection::CqlConnection(tcp::socket socket, std::string contact_point)
    : link_(std::make_shared<Link>(std::move(socket), std::move(contact_point))) {
    asio::co_spawn(link_->strand, Link::read_loop(link_), asio::detached);
}

CqlConnection::~CqlConnection() {
    asio::post(link_->strand, [link = link_] { link->end(connection_dropped(link->contact_point)); });
}

asio::awaitable<Result<ResponseFrame>> CqlConnection::exchange(Opcode opcode, Bytes body,
                                                               std::chrono::steady_clock::duration limit) {
    co_return co_await runtime::on_strand(link_->strand, Link::exchange(link_, opcode, std::move(body), limit));
}

bool CqlConnection::usable() const noexcept { return link_->open.load(std::memory_order_acquire); }

const std::string &CqlConnection::contact_point() const noexcept { return link_->contact_point; }

}  // namespace morvex::db::cassandra::cql
