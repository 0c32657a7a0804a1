// An in-process DatabaseDriver and driver factory for tests: every operation answers a canned reply,
// an optional asynchronous hook can hold or fail any call, and a shared probe counts calls and sees
// the driver's destruction. Invariant: the probe outlives the driver, so a test can still read it
// after the last reference to the driver has gone; waits on it are bounded, never timed outcomes.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/driver.hpp"
#include "db/driver_factory.hpp"
#include "records/connection_config.hpp"
#include "runtime/cancellation_token.hpp"

namespace morvex::db::testing {

// Long enough never to end a healthy run, short enough to turn a hang into a failure.
inline constexpr std::chrono::seconds wait_limit{60};

// A one-way door for coroutines: closed until opened, then open for every waiter, current and later.
class Gate {
public:
    void open() { token_.cancel(); }
    bool is_open() const { return token_.is_cancelled(); }
    // Throws operation_aborted when the waiting coroutine is abandoned, as a real wait would.
    boost::asio::awaitable<void> passed() const { return token_.cancelled(); }

private:
    runtime::CancellationToken token_;
};

// A counter that plain test threads can wait on; notify() may come from any runtime thread.
class Signal {
public:
    void notify() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // False when `count` notifications did not arrive within the hang limit.
    bool wait_for(std::size_t count = 1) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait_limit, [&] { return count_ >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::size_t count_ = 0;
};

// The operations the fake answers itself; the four with default bodies are left to the interface.
enum class Op : std::size_t {
    list_databases,
    list_schemas,
    list_tables,
    list_columns,
    list_indexes,
    list_foreign_keys,
    list_functions,
    list_triggers,
    get_table_stats,
    fetch_rows,
    fetch_rows_with_columns,
    execute_query,
    stream_query,
    explain_query,
    validate_query,
    get_ddl,
    apply_changes,
    create_table,
    alter_table,
    drop_object,
    truncate_table,
    import_data,
    get_server_activity,
    get_database_stats,
    get_locks,
    get_server_config,
    get_query_stats,
    cancel_query,
    list_roles,
    create_role,
    drop_role,
    alter_role,
    test_connection,
};
inline constexpr std::size_t op_count = static_cast<std::size_t>(Op::test_connection) + 1;

// One call as the fake saw it: the operation and its text arguments in declaration order
// (database, schema, table, SQL ...; records are not copied).
struct Call {
    Op op;
    std::vector<std::string> args;
};

template <class T>
using Reply = std::function<Result<T>(const Call &)>;

// The same answer for every call.
template <class T>
Reply<T> always(Result<T> answer) {
    return [answer = std::move(answer)](const Call &) { return answer; };
}
// A default-constructed value for every call.
template <class T>
Reply<T> nothing() {
    return always<T>(Result<T>(T{}));
}
inline Reply<void> always_ok() {
    return [](const Call &) { return Result<void>{}; };
}
template <class T>
Reply<T> always_fail(std::string message) {
    return [message = std::move(message)](const Call &) -> Result<T> { return make_error(message); };
}

// What each operation answers when its hook lets it through. Defaults: empty values, probe true.
struct Replies {
    Reply<std::vector<records::DatabaseInfo>> list_databases = nothing<std::vector<records::DatabaseInfo>>();
    Reply<std::vector<records::SchemaInfo>> list_schemas = nothing<std::vector<records::SchemaInfo>>();
    Reply<std::vector<records::TableInfo>> list_tables = nothing<std::vector<records::TableInfo>>();
    Reply<std::vector<records::ColumnInfo>> list_columns = nothing<std::vector<records::ColumnInfo>>();
    Reply<std::vector<records::IndexInfo>> list_indexes = nothing<std::vector<records::IndexInfo>>();
    Reply<std::vector<records::ForeignKeyInfo>> list_foreign_keys = nothing<std::vector<records::ForeignKeyInfo>>();
    Reply<std::vector<records::FunctionInfo>> list_functions = nothing<std::vector<records::FunctionInfo>>();
    Reply<std::vector<records::TriggerInfo>> list_triggers = nothing<std::vector<records::TriggerInfo>>();
    Reply<records::TableStats> get_table_stats = always<records::TableStats>(records::TableStats{});
    Reply<records::FetchRowsResult> fetch_rows = always<records::FetchRowsResult>(records::FetchRowsResult{});
    Reply<records::FetchRowsResult> fetch_rows_with_columns = always<records::FetchRowsResult>(
        records::FetchRowsResult{.total_rows = -1});
    Reply<records::QueryResult> execute_query = always<records::QueryResult>(records::QueryResult{});
    Reply<void> stream_query = always_ok();
    Reply<records::ExplainResult> explain_query = always<records::ExplainResult>(records::ExplainResult{});
    Reply<std::optional<records::ValidationError>> validate_query = always<std::optional<records::ValidationError>>(
        std::optional<records::ValidationError>{});
    Reply<std::string> get_ddl = always<std::string>(std::string{});
    Reply<void> apply_changes = always_ok();
    Reply<void> create_table = always_ok();
    Reply<void> alter_table = always_ok();
    Reply<void> drop_object = always_ok();
    Reply<void> truncate_table = always_ok();
    Reply<std::uint64_t> import_data = always<std::uint64_t>(std::uint64_t{0});
    Reply<std::vector<records::SessionInfo>> get_server_activity = nothing<std::vector<records::SessionInfo>>();
    Reply<records::DatabaseStats> get_database_stats = always<records::DatabaseStats>(records::DatabaseStats{});
    Reply<std::vector<records::LockInfo>> get_locks = nothing<std::vector<records::LockInfo>>();
    Reply<std::vector<records::ServerSetting>> get_server_config = nothing<std::vector<records::ServerSetting>>();
    Reply<records::QueryStats> get_query_stats = always<records::QueryStats>(records::QueryStats{});
    Reply<void> cancel_query = always_ok();
    Reply<std::vector<records::RoleInfo>> list_roles = nothing<std::vector<records::RoleInfo>>();
    Reply<void> create_role = always_ok();
    Reply<void> drop_role = always_ok();
    Reply<void> alter_role = always_ok();
    Reply<bool> test_connection = always<bool>(true);
};

// Runs before every call's reply: may await gates, count, or fail the call (its error is the answer).
// The fake keeps the hook object alive while its coroutine runs, so a coroutine lambda may capture.
using CallHook = std::function<boost::asio::awaitable<Result<void>>(const Call &)>;

// The shared script and record of one fake driver. Configure before handing the driver out; the
// setters are nevertheless safe while calls run.
class FakeDriverProbe {
public:
    void set_replies(Replies replies) {
        std::lock_guard lock(mutex_);
        replies_ = std::move(replies);
    }
    template <class F>
    void edit_replies(F &&edit) {
        std::lock_guard lock(mutex_);
        edit(replies_);
    }
    void set_hook(CallHook hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

    std::size_t started(Op op) const {
        return read([&] { return stats_[index(op)].started; });
    }
    std::size_t finished(Op op) const {
        return read([&] { return stats_[index(op)].finished; });
    }
    // The most calls of `op` that were inside the fake at one moment (abandoned calls leave too).
    std::size_t max_running(Op op) const {
        return read([&] { return stats_[index(op)].max_running; });
    }
    std::vector<Call> calls() const {
        return read([&] { return calls_; });
    }
    bool destroyed() const {
        return read([&] { return destroyed_; });
    }

    // Bounded waits for plain test threads; false on a hang.
    bool wait_started(Op op, std::size_t count = 1) const {
        return wait([&] { return stats_[index(op)].started >= count; });
    }
    bool wait_finished(Op op, std::size_t count = 1) const {
        return wait([&] { return stats_[index(op)].finished >= count; });
    }
    bool wait_destroyed() const {
        return wait([&] { return destroyed_; });
    }

private:
    friend class FakeDriver;

    struct Stats {
        std::size_t started = 0;
        std::size_t finished = 0;
        std::size_t running = 0;
        std::size_t max_running = 0;
    };
    static std::size_t index(Op op) { return static_cast<std::size_t>(op); }

    template <class F>
    std::invoke_result_t<F> read(F &&f) const {
        std::lock_guard lock(mutex_);
        return f();
    }
    template <class P>
    bool wait(P &&done) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait_limit, done);
    }

    // The reply and hook as they stand when the call enters.
    template <class T>
    std::pair<Reply<T>, CallHook> enter(const Call &call, Reply<T> Replies::*reply) {
        std::lock_guard lock(mutex_);
        auto &stats = stats_[index(call.op)];
        ++stats.started;
        stats.max_running = std::max(stats.max_running, ++stats.running);
        calls_.push_back(call);
        changed_.notify_all();
        return {replies_.*reply, hook_};
    }
    void leave(Op op, bool completed) {
        std::lock_guard lock(mutex_);
        auto &stats = stats_[index(op)];
        --stats.running;
        if (completed) ++stats.finished;
        changed_.notify_all();
    }
    void mark_destroyed() {
        std::lock_guard lock(mutex_);
        destroyed_ = true;
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Replies replies_;
    CallHook hook_;
    std::array<Stats, op_count> stats_{};
    std::vector<Call> calls_;
    bool destroyed_ = false;
};

class FakeDriver : public DatabaseDriver {
public:
    explicit FakeDriver(std::shared_ptr<FakeDriverProbe> probe = std::make_shared<FakeDriverProbe>())
        : probe_(std::move(probe)) {}
    ~FakeDriver() override { probe_->mark_destroyed(); }

    const std::shared_ptr<FakeDriverProbe> &probe() const { return probe_; }

    Task<std::vector<records::DatabaseInfo>> list_databases() override {
        return answer(Call{Op::list_databases, {}}, &Replies::list_databases);
    }
    Task<std::vector<records::SchemaInfo>> list_schemas(const std::string &d) override {
        return answer(Call{Op::list_schemas, {d}}, &Replies::list_schemas);
    }
    Task<std::vector<records::TableInfo>> list_tables(const std::string &d, const std::string &s) override {
        return answer(Call{Op::list_tables, {d, s}}, &Replies::list_tables);
    }
    Task<std::vector<records::ColumnInfo>> list_columns(const std::string &d, const std::string &s,
                                                        const std::string &t) override {
        return answer(Call{Op::list_columns, {d, s, t}}, &Replies::list_columns);
    }
    Task<std::vector<records::IndexInfo>> list_indexes(const std::string &d, const std::string &s,
                                                       const std::string &t) override {
        return answer(Call{Op::list_indexes, {d, s, t}}, &Replies::list_indexes);
    }
    Task<std::vector<records::ForeignKeyInfo>> list_foreign_keys(const std::string &d, const std::string &s,
                                                                 const std::string &t) override {
        return answer(Call{Op::list_foreign_keys, {d, s, t}}, &Replies::list_foreign_keys);
    }
    Task<std::vector<records::FunctionInfo>> list_functions(const std::string &d, const std::string &s) override {
        return answer(Call{Op::list_functions, {d, s}}, &Replies::list_functions);
    }
    Task<std::vector<records::TriggerInfo>> list_triggers(const std::string &d, const std::string &s,
                                                          const std::string &t) override {
        return answer(Call{Op::list_triggers, {d, s, t}}, &Replies::list_triggers);
    }
    Task<records::TableStats> get_table_stats(const std::string &d, const std::string &s,
                                              const std::string &t) override {
        return answer(Call{Op::get_table_stats, {d, s, t}}, &Replies::get_table_stats);
    }
    Task<records::FetchRowsResult> fetch_rows(const std::string &d, const std::string &s, const std::string &t,
                                              std::uint64_t offset, std::uint64_t limit, std::vector<records::SortSpec>,
                                              std::optional<std::string> filter) override {
        return answer(
            Call{Op::fetch_rows, {d, s, t, std::to_string(offset), std::to_string(limit), filter.value_or("")}},
            &Replies::fetch_rows);
    }
    Task<records::FetchRowsResult> fetch_rows_with_columns(const std::string &d, const std::string &s,
                                                           const std::string &t,
                                                           const std::vector<records::ColumnInfo> &,
                                                           std::uint64_t offset, std::uint64_t limit,
                                                           std::vector<records::SortSpec>,
                                                           std::optional<std::string> filter) override {
        return answer(Call{Op::fetch_rows_with_columns,
                           {d, s, t, std::to_string(offset), std::to_string(limit), filter.value_or("")}},
                      &Replies::fetch_rows_with_columns);
    }
    Task<records::QueryResult> execute_query(const std::string &d, const std::string &sql) override {
        return answer(Call{Op::execute_query, {d, sql}}, &Replies::execute_query);
    }
    Task<void> stream_query(const std::string &d, const std::string &sql, ExportSink &) override {
        return answer(Call{Op::stream_query, {d, sql}}, &Replies::stream_query);
    }
    Task<records::ExplainResult> explain_query(const std::string &d, const std::string &sql) override {
        return answer(Call{Op::explain_query, {d, sql}}, &Replies::explain_query);
    }
    Task<std::optional<records::ValidationError>> validate_query(const std::string &d,
                                                                 const std::string &sql) override {
        return answer(Call{Op::validate_query, {d, sql}}, &Replies::validate_query);
    }
    Task<std::string> get_ddl(const std::string &d, const std::string &s, const std::string &name,
                              const std::string &type) override {
        return answer(Call{Op::get_ddl, {d, s, name, type}}, &Replies::get_ddl);
    }
    Task<void> apply_changes(const records::DataChanges &changes) override {
        return answer(Call{Op::apply_changes, {changes.database, changes.schema, changes.table}},
                      &Replies::apply_changes);
    }
    Task<void> create_table(const std::string &d, const std::string &s, const std::string &t,
                            const std::vector<records::ColumnDefinition> &) override {
        return answer(Call{Op::create_table, {d, s, t}}, &Replies::create_table);
    }
    Task<void> alter_table(const std::string &d, const std::string &s, const std::string &t,
                           const std::vector<records::AlterTableOperation> &) override {
        return answer(Call{Op::alter_table, {d, s, t}}, &Replies::alter_table);
    }
    Task<void> drop_object(const std::string &d, const std::string &s, const std::string &name,
                           const std::string &type) override {
        return answer(Call{Op::drop_object, {d, s, name, type}}, &Replies::drop_object);
    }
    Task<void> truncate_table(const std::string &d, const std::string &s, const std::string &t) override {
        return answer(Call{Op::truncate_table, {d, s, t}}, &Replies::truncate_table);
    }
    Task<std::uint64_t> import_data(const std::string &d, const std::string &s, const std::string &t,
                                    const std::vector<std::string> &, const records::ImportRows &) override {
        return answer(Call{Op::import_data, {d, s, t}}, &Replies::import_data);
    }
    Task<std::vector<records::SessionInfo>> get_server_activity() override {
        return answer(Call{Op::get_server_activity, {}}, &Replies::get_server_activity);
    }
    Task<records::DatabaseStats> get_database_stats() override {
        return answer(Call{Op::get_database_stats, {}}, &Replies::get_database_stats);
    }
    Task<std::vector<records::LockInfo>> get_locks() override {
        return answer(Call{Op::get_locks, {}}, &Replies::get_locks);
    }
    Task<std::vector<records::ServerSetting>> get_server_config() override {
        return answer(Call{Op::get_server_config, {}}, &Replies::get_server_config);
    }
    Task<records::QueryStats> get_query_stats() override {
        return answer(Call{Op::get_query_stats, {}}, &Replies::get_query_stats);
    }
    // The run the request names: its pid, then its start and id ("null" for none).
    Task<void> cancel_query(const records::CancelQueryRequest &request) override {
        return answer(Call{Op::cancel_query,
                           {request.pid, request.query_start.value_or("null"), request.query_id.value_or("null")}},
                      &Replies::cancel_query);
    }
    Task<std::vector<records::RoleInfo>> list_roles() override {
        return answer(Call{Op::list_roles, {}}, &Replies::list_roles);
    }
    Task<void> create_role(const records::CreateRoleRequest &) override {
        return answer(Call{Op::create_role, {}}, &Replies::create_role);
    }
    Task<void> drop_role(const std::string &name) override {
        return answer(Call{Op::drop_role, {name}}, &Replies::drop_role);
    }
    Task<void> alter_role(const records::AlterRoleRequest &) override {
        return answer(Call{Op::alter_role, {}}, &Replies::alter_role);
    }
    Task<bool> test_connection() override { return answer(Call{Op::test_connection, {}}, &Replies::test_connection); }

private:
    // Counts the call as left however it ends, abandonment included.
    struct Leaving {
        FakeDriverProbe *probe;
        Op op;
        bool completed = false;
        ~Leaving() { probe->leave(op, completed); }
    };

    // The call is copied into the frame, so lent arguments may die once the caller's wait ends.
    template <class T>
    Task<T> answer(Call call, Reply<T> Replies::*member) {
        auto probe = probe_;
        auto [reply, hook] = probe->enter(call, member);
        Leaving leaving{probe.get(), call.op};
        if (hook) {
            auto held = hook(call);
            auto admitted = co_await std::move(held);
            if (!admitted) {
                leaving.completed = true;
                co_return std::move(admitted).error();
            }
        }
        leaving.completed = true;
        co_return reply(call);
    }

    std::shared_ptr<FakeDriverProbe> probe_;
};

// Hands out FakeDrivers from a DriverFactory. Each open may be held or failed by the open hook;
// every driver it creates gets a fresh probe (or the one `probe_for` chooses), kept for inspection.
class FakeConnector {
public:
    using OpenHook = std::function<boost::asio::awaitable<Result<void>>(const records::ConnectionConfig &)>;
    using ProbeChooser = std::function<std::shared_ptr<FakeDriverProbe>(const records::ConnectionConfig &)>;

    struct Opened {
        records::ConnectionConfig config;  // the configuration the factory received
        std::shared_ptr<FakeDriverProbe> probe;
    };

    FakeConnector() : shared_(std::make_shared<Shared>()) {}

    void set_open_hook(OpenHook hook) {
        std::lock_guard lock(shared_->mutex);
        shared_->hook = std::move(hook);
    }
    void set_probe_chooser(ProbeChooser chooser) {
        std::lock_guard lock(shared_->mutex);
        shared_->chooser = std::move(chooser);
    }

    DriverFactory factory() const {
        return [shared = shared_](const records::ConnectionConfig &config) { return open(shared, config); };
    }

    // Open calls begun (whatever their outcome) and drivers handed out, in order.
    std::size_t attempts() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->attempts;
    }
    std::vector<Opened> opened() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->opened;
    }
    bool wait_attempts(std::size_t count) const {
        std::unique_lock lock(shared_->mutex);
        return shared_->changed.wait_for(lock, wait_limit, [&] { return shared_->attempts >= count; });
    }

private:
    struct Shared {
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        OpenHook hook;
        ProbeChooser chooser;
        std::size_t attempts = 0;
        std::vector<Opened> opened;
    };

    static Task<SharedDriver> open(std::shared_ptr<Shared> shared, records::ConnectionConfig config) {
        OpenHook hook;
        ProbeChooser chooser;
        {
            std::lock_guard lock(shared->mutex);
            ++shared->attempts;
            shared->changed.notify_all();
            hook = shared->hook;
            chooser = shared->chooser;
        }
        if (hook) {
            auto held = hook(config);
            auto admitted = co_await std::move(held);
            if (!admitted) co_return std::move(admitted).error();
        }
        auto probe = chooser ? chooser(config) : std::make_shared<FakeDriverProbe>();
        {
            std::lock_guard lock(shared->mutex);
            shared->opened.push_back(Opened{config, probe});
            shared->changed.notify_all();
        }
        co_return std::static_pointer_cast<DatabaseDriver>(std::make_shared<FakeDriver>(probe));
    }

    std::shared_ptr<Shared> shared_;
};

}  // namespace morvex::db::testing
