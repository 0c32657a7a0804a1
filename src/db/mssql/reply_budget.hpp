// The bytes one exchange of the driver's own may take from the server. db-lib keeps each value of
// a row whole before handing the row out, so a bound on what is kept cannot be applied to the
// values themselves: the packets of the reply are counted as db-lib reads them (through the
// packet reader's wrap), and once they pass the bound the connection's socket is shut down, so
// that db-lib's next read fails and nothing more of the reply is read or kept.
// Invariant: only the socket of the exchange running on this thread is ever shut down, and only
// while its budget lives.
#pragma once

#include <cstdint>

namespace morvex::db::mssql {

class ReplyBudget {
public:
    // For the exchange on `socket` that runs on this thread while the budget lives.
    ReplyBudget(int socket, std::uint64_t bytes);
    ~ReplyBudget();
    ReplyBudget(const ReplyBudget &) = delete;
    ReplyBudget &operator=(const ReplyBudget &) = delete;

    // Counts a packet db-lib read on this thread (nothing when no budget lives here).
    static void count_packet(int length) noexcept;
    // Whether this thread's budget was spent, and the socket shut down for it.
    static bool spent_here() noexcept;

private:
    const int socket_;
    const std::uint64_t bytes_;
    std::uint64_t received_ = 0;
    bool spent_ = false;
    ReplyBudget *previous_;
};

}  // namespace morvex::db::mssql
