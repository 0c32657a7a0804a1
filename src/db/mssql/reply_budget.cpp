#include "db/mssql/reply_budget.hpp"

#include <sys/socket.h>

namespace morvex::db::mssql {
namespace {

thread_local ReplyBudget *current_budget = nullptr;

}  // namespace

ReplyBudget::ReplyBudget(int socket, std::uint64_t bytes) : socket_(socket), bytes_(bytes), previous_(current_budget) {
    current_budget = this;
}

ReplyBudget::~ReplyBudget() { current_budget = previous_; }

void ReplyBudget::count_packet(int length) noexcept {
    auto *budget = current_budget;
    if (budget == nullptr || length <= 0 || budget->spent_) return;
    budget->received_ += static_cast<std::uint64_t>(length);
    if (budget->received_ <= budget->bytes_) return;
    budget->spent_ = true;
    ::shutdown(budget->socket_, SHUT_RDWR);
}

bool ReplyBudget::spent_here() noexcept { return current_budget != nullptr && current_budget->spent_; }

}  // namespace morvex::db::mssql
