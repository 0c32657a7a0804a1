// The saved-query commands: one read-modify-write of "saved_queries.json" each, under store_lock and
// the data directory's lock file. Invariant: a refused file is never written.
#include "commands/saved_queries.hpp"

#include <string>

#include "commands/store_command.hpp"
#include "util/json_store.hpp"

namespace morvex::commands {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// Serves a stored list of queries to the dispatcher in two layers. The coroutine handlers decode
// the one argument they need, if any, and wrap the work in a lambda; run_store_command supplies
// that lambda with the file's path, and the _at functions then do the blocking open, change and
// write. No list is held between calls, so each command works from what it reads from the file at
// that moment.
constexpr std::string_view queries_file = "saved_queries.json";

asio::awaitable<dispatch::Answer> load_saved_queries(dispatch::CommandContext) {
    auto body = [](const fs::path &path) { return load_saved_queries_at(path); };
    co_return co_await run_store_command(queries_file, std::move(body));
}

asio::awaitable<dispatch::Answer> save_query(dispatch::CommandContext context) {
    auto query = records::from_command<records::SavedQuery>(context.name, "query", context.payload);
    if (!query) co_return std::move(query).error();
    // The lambda owns the decoded query, so the store work does not depend on the payload or on
    // this coroutine's locals.
    auto body = [query = std::move(*query)](const fs::path &path) { return save_query_at(path, query); };
    co_return co_await run_store_command(queries_file, std::move(body));
}

asio::awaitable<dispatch::Answer> delete_saved_query(dispatch::CommandContext context) {
    auto id = records::from_command<std::string>(context.name, "queryId", context.payload);
    if (!id) co_return std::move(id).error();
    auto body = [id = std::move(*id)](const fs::path &path) { return delete_saved_query_at(path, id); };
    co_return co_await run_store_command(queries_file, std::move(body));
}

}  // namespace

Result<std::vector<records::SavedQuery>> load_saved_queries_at(const fs::path &path) {
    auto store = util::open_store(path, util::StoreAccess::Existing);
    if (!store) return std::move(store).error();
    return util::decode_store_entries<records::SavedQuery>(store->entries, path);
}

Result<void> save_query_at(const fs::path &path, const records::SavedQuery &query) {
    auto store = util::open_store(path, util::StoreAccess::Create);
    if (!store) return std::move(store).error();
    // The change is made on the raw entries, not on decoded records, which is what lets an entry
    // that does not decode survive the rewrite.
    util::upsert_by_id(store->entries, records::serialize(query));
    return util::write_json_array(path, store->entries);
}

Result<void> delete_saved_query_at(const fs::path &path, std::string_view query_id) {
    auto store = util::open_store(path, util::StoreAccess::Existing);
    if (!store) return std::move(store).error();
    // query_id is a view of the string owned by the handler's lambda; that is enough because the
    // removal and the write both finish before this call returns.
    return util::remove_and_write(path, store->entries, query_id);
}

void register_saved_query_commands(dispatch::CommandTable &table) {
    table.insert_or_assign("load_saved_queries", dispatch::CommandHandler(load_saved_queries));
    table.insert_or_assign("save_query", dispatch::CommandHandler(save_query));
    table.insert_or_assign("delete_saved_query", dispatch::CommandHandler(delete_saved_query));
}

}  // namespace morvex::commands
