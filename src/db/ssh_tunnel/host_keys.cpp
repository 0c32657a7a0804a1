// The host-key record and the server-key check; see host_keys.hpp.
#include "db/ssh_tunnel/host_keys.hpp"

#include <openssl/evp.h>

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "db/ssh_tunnel/base64.hpp"
#include "db/ssh_tunnel/known_host_lines.hpp"
#include "records/json_writer.hpp"
#include "util/home_directory.hpp"
#include "util/json_store.hpp"
#include "util/log.hpp"
#include "util/private_files.hpp"

namespace morvex::db {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view log_target = "morvex_lib::db::ssh_tunnel";

std::string sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char *>(digest), length);
}

// The check's strict reading of one line: split at single spaces, nothing trimmed, names compared
// byte for byte. The key field, when the line names the host; none otherwise.
std::optional<std::string_view> key_field_for(std::string_view line, std::string_view name) {
    if (line.starts_with('#')) return std::nullopt;
    const auto first_space = line.find(' ');
    if (first_space == std::string_view::npos) return std::nullopt;
    const auto second_space = line.find(' ', first_space + 1);
    if (second_space == std::string_view::npos) return std::nullopt;
    if (!hosts_field_names(line.substr(0, first_space), name, NameComparison::Exact)) return std::nullopt;
    auto key = line.substr(second_space + 1);
    return key.substr(0, key.find(' '));
}

// Accept or refuse, with the file work done here, on the pool, under store_lock.
bool judge_server_key(const HostKeyVerifier &verifier, const SshPublicKey &server_key) {
    const auto &path = verifier.known_hosts_path();
    // Creates the data directory when it is missing. A failure does not stop the lookup; it stops
    // the recording below, which then says why.
    auto directory_lock = util::lock_store_directory(path, util::StoreAccess::Create);
    const auto recorded = recorded_host_keys(verifier.host(), verifier.port(), path);
    if (!recorded) {
        record_host_key_mismatch(verifier, server_key,
                                 fmt::format("could not read recorded keys: {}", recorded.message()));
        return false;
    }
    if (!recorded->empty()) {
        for (const auto &key : *recorded) {
            if (same_key(key, server_key)) return true;
        }
        record_host_key_mismatch(verifier, server_key, "no recorded key matches");
        return false;
    }
    auto written = directory_lock ? record_host_key(verifier.host(), verifier.port(), server_key, path)
                                  : Result<void>(std::move(directory_lock).error());
    if (!written)
        util::log::warn(log_target, "Failed to record SSH host key for {}: {}", verifier.host(), written.message());
    return true;
}

}  // namespace

std::string key_fingerprint(const SshPublicKey &key) {
    return "SHA256:" + encode_base64(sha256(key.blob), Base64Padding::Without);
}

Result<fs::path> known_hosts_path() {
    const auto home = util::home_directory();
    if (!home) return make_error("Cannot determine home directory for SSH known_hosts");
    return fs::path(*home) / ".morvex" / "known_hosts";
}

std::string SshHostKeyMismatch::message() const {
    std::string text(host_key_mismatch_prefix);
    records::JsonWriter writer(text);
    writer.begin_object();
    writer.key("host").string(host);
    writer.key("port").unsigned_integer(port);
    writer.key("fingerprint").string(fingerprint);
    writer.key("knownHostsPath").string(known_hosts_path);
    writer.end_object();
    return text;
}

std::ostream &operator<<(std::ostream &out, const SshHostKeyMismatch &mismatch) {
    return out << "SshHostKeyMismatch { host: \"" << mismatch.host << "\", port: " << mismatch.port
               << ", fingerprint: \"" << mismatch.fingerprint << "\", known_hosts_path: \"" << mismatch.known_hosts_path
               << "\" }";
}

void MismatchSlot::store(SshHostKeyMismatch mismatch) {
    std::lock_guard lock(mutex_);
    mismatch_ = std::move(mismatch);
}

std::optional<SshHostKeyMismatch> MismatchSlot::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(mismatch_, std::nullopt);
}

HostKeyVerifier::HostKeyVerifier(fs::path known_hosts_path, std::string host, std::uint16_t port)
    : known_hosts_path_(std::move(known_hosts_path)),
      host_(std::move(host)),
      port_(port),
      slot_(std::make_shared<MismatchSlot>()) {}

boost::asio::awaitable<bool> HostKeyVerifier::check_server_key(SshPublicKey server_key) const {
    auto judge = [verifier = *this, key = server_key] { return judge_server_key(verifier, key); };
    const auto judged = co_await util::run_locked_store_work(std::move(judge));
    if (judged.ok()) co_return *judged;
    // Only an exception (memory exhausted) gets here; refusing is the answer that risks nothing.
    record_host_key_mismatch(*this, server_key, fmt::format("could not read recorded keys: {}", judged.message()));
    co_return false;
}

Result<std::vector<SshPublicKey>> recorded_host_keys(std::string_view host, std::uint16_t port, const fs::path &path) {
    std::string text;
    util::ReadStage failed_at{};
    if (const auto error = util::read_whole_file(path, text, &failed_at)) {
        // A file that opens but cannot be read (a directory does that) refuses; one that cannot be
        // opened at all records nothing.
        if (failed_at == util::ReadStage::Reading) return make_error(error.message());
        return std::vector<SshPublicKey>{};
    }
    const auto name = host_name_sought(host, port);
    std::vector<SshPublicKey> keys;
    for (const auto line : split_lines(text)) {
        if (records::scan_text(line) == records::TextShape::invalid_utf8) {
            return make_error("stream did not contain valid UTF-8");
        }
        const auto field = key_field_for(line, name);
        if (!field) continue;
        auto key = decode_key_field(*field);
        if (!key) return make_error(fmt::format("the recorded key for {} cannot be decoded", name));
        keys.push_back(std::move(*key));
    }
    return keys;
}

Result<void> record_host_key(std::string_view host, std::uint16_t port, const SshPublicKey &key, const fs::path &path) {
    const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (const auto error = util::create_private_directories(directory)) return make_error(error.message());
    std::string text;
    if (const auto error = util::read_whole_file(path, text); error && error != std::errc::no_such_file_or_directory) {
        return make_error(error.message());
    }
    if (!text.ends_with('\n')) text.push_back('\n');
    // The name inside the key, not the one it was presented under: a signature algorithm such as
    // "rsa-sha2-256" is no key type OpenSSH would read back.
    text += fmt::format("{} {} {}\n", host_name_sought(host, port), key_algorithm(key), encode_base64(key.blob));
    // A linked file is rewritten where it lies, so the link keeps pointing at the record.
    return util::write_file_atomic_through_links(path, text);
}

void record_host_key_mismatch(const HostKeyVerifier &verifier, const SshPublicKey &server_key,
                              std::string_view reason) {
    auto fingerprint = key_fingerprint(server_key);
    util::log::error(log_target, "SSH host key for {}:{} does not match the recorded one ({}). New fingerprint: {}",
                     verifier.host(), verifier.port(), reason, fingerprint);
    verifier.slot()->store(SshHostKeyMismatch{verifier.host(), verifier.port(), std::move(fingerprint),
                                              records::with_valid_utf8(verifier.known_hosts_path().string())});
}

}  // namespace morvex::db
