#include "db/mssql/dblib.hpp"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "db/mssql/client_environment.hpp"
#include "platform/locked_directory.hpp"
#include "util/private_files.hpp"

namespace morvex::db::mssql {
namespace {

thread_local Diagnostics *thread_diagnostics = nullptr;

Diagnostics *diagnostics_of(DBPROCESS *process) {
    if (process != nullptr) {
        if (auto *attached = reinterpret_cast<Diagnostics *>(dbgetuserdata(process))) return attached;
    }
    return thread_diagnostics;
}

int on_error(DBPROCESS *process, int, int code, int, char *text, char *system_text) {
    if (auto *diagnostics = diagnostics_of(process)) return diagnostics->client_error(code, text, system_text);
    // INT_CANCEL fails the call in progress; a time-out given up this way also ends a login.
    return INT_CANCEL;
}

int on_message(DBPROCESS *process, DBINT number, int state, int severity, char *text, char *server, char *procedure,
               int line) {
    if (auto *diagnostics = diagnostics_of(process)) {
        diagnostics->server_message(number, state, severity, text, server, procedure, line);
    }
    return 0;
}

std::string_view text_or_empty(const char *text) { return text == nullptr ? std::string_view{} : text; }

// The section file of this process, in a directory only this process's user can read; other
// processes of the program keep their own, so no one rewrites another's sections.
class ConfFile {
public:
    Result<std::string> server_name(const ClientConfig &config) {
        std::lock_guard lock(mutex_);
        if (!ready_) return make_error(setup_failure_);
        auto key = freetds_conf_section(config, "");
        if (!key) return std::move(key).error();
        if (auto known = names_.find(key.value()); known != names_.end()) return known->second;
        auto name = fmt::format("morvex{}", names_.size() + 1);
        auto section = freetds_conf_section(config, name);
        if (!section) return std::move(section).error();
        auto contents = contents_ + section.value();
        auto written = util::write_file_atomic(path_, contents);
        if (!written) return login_setup_error(written.message());
        contents_ = std::move(contents);
        names_.emplace(std::move(key).value(), name);
        return name;
    }

    static ConfFile &instance() {
        static ConfFile file;
        made_.store(&file);
        return file;
    }

    // The file made so far, without making one.
    static ConfFile *existing() noexcept { return made_.load(); }

    // Removes the directory ahead of the process's end; a login after it fails.
    void remove_directory() noexcept {
        std::lock_guard lock(mutex_);
        ready_ = false;
        setup_failure_ = "SQL Server login failed: the program is ending";
        directory_.reset();
    }

private:
    ConfFile() {
        if (dbinit() == FAIL) {
            setup_failure_ = login_setup_error("db-lib could not be initialised").message;
            return;
        }
        dberrhandle(on_error);
        dbmsghandle(on_message);
        std::error_code error;
        const auto temporary = std::filesystem::temp_directory_path(error);
        if (!error) {
            if (auto directory = platform::LockedDirectory::create(temporary, "morvex-freetds-")) {
                directory_.emplace(std::move(directory).value());
            }
        }
        if (!directory_) {
            setup_failure_ = login_setup_error("no private directory for the client configuration").message;
            return;
        }
        path_ = directory_->path() / "freetds.conf";
        // Only this file's [global] section is read, so no system-wide setting applies.
        contents_ = "[global]\n";
        auto written = util::write_file_atomic(path_, contents_);
        if (!written) {
            setup_failure_ = login_setup_error(written.message()).message;
            return;
        }
        // db-lib tries this file before $FREETDSCONF and the system's, and it needs no change of
        // the process environment, which other threads may be reading.
        auto path_text = path_.string();
        dbsetifile(path_text.data());
        ready_ = true;
    }

    static Error login_setup_error(std::string_view detail) {
        return make_error(
            fmt::format("SQL Server login failed: the client configuration could not be written: {}", detail));
    }

    std::mutex mutex_;
    bool ready_ = false;
    std::string setup_failure_;
    // The process ends with _exit, which runs no destructor: remove_client_configuration() removes
    // it then.
    std::optional<platform::LockedDirectory> directory_;
    std::filesystem::path path_;
    std::string contents_;
    std::map<std::string, std::string> names_;  // section settings -> section name
    static inline std::atomic<ConfFile *> made_{nullptr};
};

}  // namespace

std::string server_error_text(int number, int state, int severity, std::string_view text, std::string_view server,
                              std::string_view procedure, int line) {
    return fmt::format("Token error: '{}' on server {} executing {} on line {} (code: {}, state: {}, class: {})", text,
                       server, procedure, line, number, state, severity);
}

ClientErrorKind dblib_error_kind(int code) {
    switch (code) {
    case SYBEFCON:
    case SYBETIME:
    case SYBEREAD:
    case SYBEWRIT:
    case SYBESOCK:
    case SYBECONN:
    case SYBESEOF:
    case SYBEOOB:
    case SYBEDDNE:
    case SYBECLOS:
    case SYBEUHST: return ClientErrorKind::Io;
    case SYBESYNC:
    case SYBERPND:
    case SYBEBTOK:
    case SYBEBADPK: return ClientErrorKind::Protocol;
    default: return ClientErrorKind::Other;
    }
}

void Diagnostics::server_message(int number, int state, int severity, const char *text, const char *server,
                                 const char *procedure, int line) {
    // Severity 10 and below is information (PRINT, database changes), never a failure.
    if (severity <= 10 || failure) return;
    failure = ClientError{ClientErrorKind::Server,
                          server_error_text(number, state, severity, text_or_empty(text), text_or_empty(server),
                                            text_or_empty(procedure), line)};
}

int Diagnostics::client_error(int code, const char *text, const char *system_text) {
    if (code == SYBETIME && attention_wanted) {
        attention_wanted = false;
        return INT_TIMEOUT;
    }
    switch (code) {
    case SYBESMSG:     // "check messages from the server": the message itself came to server_message
    case SYBEVERDOWN:  // the server chose an older TDS version
    // A character that the client's character set lacks, written as '?': the value is still read,
    // and a value conversion never fails the exchange.
    case SYBEICONVI: return INT_CANCEL;
    case SYBECONN:
    case SYBESOCK:
        if (!connect_failure) connect_failure = std::string(text_or_empty(system_text));
        break;
    case SYBEUHST:
        if (!connect_failure) connect_failure = "could not resolve to any address";
        break;
    case SYBETIME: timed_out = true; break;
    default: break;
    }
    // db-lib reports the specific cause first and its generic "connection failed" after it.
    if (!failure) {
        failure = ClientError{dblib_error_kind(code), std::string(text_or_empty(text))};
        failure_code = code;
    }
    return INT_CANCEL;
}

DiagnosticsScope::DiagnosticsScope(Diagnostics &diagnostics) : previous_(thread_diagnostics) {
    thread_diagnostics = &diagnostics;
}

DiagnosticsScope::~DiagnosticsScope() { thread_diagnostics = previous_; }

void attach_diagnostics(DBPROCESS &process, Diagnostics &diagnostics) {
    dbsetuserdata(&process, reinterpret_cast<BYTE *>(&diagnostics));
}

Result<std::string> freetds_server_name(const ClientConfig &config) { return ConfFile::instance().server_name(config); }

void remove_client_configuration() noexcept {
    if (auto *file = ConfFile::existing()) file->remove_directory();
}

}  // namespace morvex::db::mssql
