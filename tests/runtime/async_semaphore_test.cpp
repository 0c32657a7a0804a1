// AsyncSemaphore beyond one permit (AsyncMutex's tests cover the queue with one): up to its permits
// are taken at once, the rest wait in request order, and each permit given back admits one waiter.
#include "runtime/async_semaphore.hpp"
#include "runtime/test_support.hpp"

#include <boost/asio/io_context.hpp>

#include <optional>
#include <vector>

namespace morvex::runtime {
namespace {

namespace asio = boost::asio;
using testing::settle;

asio::awaitable<void> hold_permit(AsyncSemaphore &permits, int id, std::vector<int> &admitted,
                                  std::vector<AsyncSemaphore::Permit> &held) {
    held.push_back(co_await permits.acquire());
    admitted.push_back(id);
}

TEST(AsyncSemaphore, AdmitsUpToItsPermitsThenOneWaiterPerPermitGivenBack) {
    asio::io_context io;
    AsyncSemaphore permits(2);
    std::vector<int> admitted;
    std::vector<AsyncSemaphore::Permit> held;
    for (int id : {5, 3, 8, 1}) {
        testing::spawn(io.get_executor(), hold_permit(permits, id, admitted, held));
        settle(io);
    }
    EXPECT_EQ(admitted, (std::vector<int>{5, 3}));
    EXPECT_FALSE(permits.try_acquire()) << "a newcomer took a permit the queue is waiting for";

    held.front().unlock();
    settle(io);
    EXPECT_EQ(admitted, (std::vector<int>{5, 3, 8}));
    for (auto &permit : held) permit.unlock();
    settle(io);
    EXPECT_EQ(admitted, (std::vector<int>{5, 3, 8, 1}));
    held.clear();
    auto first = permits.try_acquire();
    auto second = permits.try_acquire();
    EXPECT_TRUE(first && second);
    EXPECT_FALSE(permits.try_acquire()) << "given back, the permits are two again";
}

}  // namespace
}  // namespace morvex::runtime
