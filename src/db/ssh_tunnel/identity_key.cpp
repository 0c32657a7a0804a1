// Reading an identity file whole, checking it is UTF-8, and decoding it with the passphrase; the
// decoder's own complaint is taken from libssh's log, whose callback and level are per thread.
// Invariant: the thread's previous log callback and level are restored before returning.
#include "db/ssh_tunnel/identity_key.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <libssh/callbacks.h>

#include "db/ssh_tunnel/pkcs8_ed25519.hpp"
#include "db/ssh_tunnel/putty_key.hpp"
#include "platform/secret_bytes.hpp"
#include "records/json_writer.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db {

namespace {

using platform::SecretBytes;

// Far above any key file; stops a path to a device or a huge file from being read without end.
constexpr std::size_t max_identity_file_size = std::size_t{1024} * 1024;
constexpr const char *not_a_key = "not a private key in a format the SSH client reads";

std::optional<SecretBytes> read_whole_file(const std::string &path) {
    // O_NONBLOCK: opening a FIFO to read would otherwise wait for a writer; only regular files
    // are read (reads from them never block on it).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    SecretBytes content;
    std::uint8_t buffer[4096];
    bool failed = false;
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 || content.size() + static_cast<std::size_t>(count) > max_identity_file_size) {
            failed = true;
            break;
        }
        if (count == 0) break;
        content.insert(content.end(), buffer, buffer + count);
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    ::close(fd);
    if (failed) return std::nullopt;
    return content;
}

// What libssh says while decoding on this thread, and whether it asked for a passphrase.
struct DecodeWitness {
    std::string last_complaint;
    bool passphrase_requested = false;
};

thread_local DecodeWitness *current_witness = nullptr;

void capture_log(int priority, const char *function, const char *message, void *) {
    if (current_witness == nullptr || priority > SSH_LOG_WARN || message == nullptr) return;
    std::string_view text(message);
    // libssh prefixes each message with the function that wrote it.
    if (function != nullptr) {
        const std::string prefix = fmt::format("{}: ", function);
        if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    }
    current_witness->last_complaint = std::string(text);
}

// Called by the decoder instead of prompting on a terminal: a missing passphrase stays missing.
int refuse_prompt(const char *, char *, std::size_t, int, int, void *) {
    if (current_witness != nullptr) current_witness->passphrase_requested = true;
    return -1;
}

class ScopedLogCapture {
public:
    explicit ScopedLogCapture(DecodeWitness &witness)
        : previous_callback_(ssh_get_log_callback()),
          previous_level_(ssh_get_log_level()),
          previous_userdata_(ssh_get_log_userdata()) {
        current_witness = &witness;
        ssh_set_log_callback(capture_log);
        ssh_set_log_level(SSH_LOG_WARN);
    }
    ~ScopedLogCapture() {
        ssh_set_log_callback(previous_callback_);
        ssh_set_log_level(previous_level_);
        ssh_set_log_userdata(previous_userdata_);
        current_witness = nullptr;
    }
    ScopedLogCapture(const ScopedLogCapture &) = delete;
    ScopedLogCapture &operator=(const ScopedLogCapture &) = delete;

private:
    ssh_logging_callback previous_callback_;
    int previous_level_;
    void *previous_userdata_;
};

// The key text (NUL-terminated) for the decoder: a PuTTY file or a PKCS#8 Ed25519 key rewritten,
// any other file as it is.
Result<SecretBytes> decoder_input(std::string_view text, std::optional<std::string_view> passphrase) {
    if (is_putty_key(text)) return putty_key_to_openssh(text, passphrase);
    if (auto ed25519 = pkcs8_ed25519_to_openssh(text, passphrase)) return std::move(*ed25519);
    // libssh looks for its armour anywhere in the text; a file that does not start with it (a
    // byte-order mark, UTF-16) is refused here rather than half-read.
    if (!text.starts_with("-----BEGIN ")) return make_error(not_a_key);
    SecretBytes input(text.begin(), text.end());
    input.push_back(0);
    return input;
}

Result<SshKey> decode(const SecretBytes &input, std::optional<std::string_view> passphrase) {
    DecodeWitness witness;
    // The passphrase as a C string; std::string would leave a copy behind when it is short.
    SecretBytes passphrase_text;
    if (passphrase) {
        passphrase_text.assign(passphrase->begin(), passphrase->end());
        passphrase_text.push_back(0);
    }
    ssh_key key = nullptr;
    int status = SSH_ERROR;
    {
        ScopedLogCapture capture(witness);
        status = ssh_pki_import_privkey_base64(reinterpret_cast<const char *>(input.data()),
                                               passphrase ? reinterpret_cast<const char *>(passphrase_text.data())
                                                          : nullptr,
                                               refuse_prompt, nullptr, &key);
    }
    if (status == SSH_OK && key != nullptr) return SshKey(key);
    if (!witness.last_complaint.empty()) return make_error(witness.last_complaint);
    if (witness.passphrase_requested) return make_error("the key is encrypted");
    return make_error(not_a_key);
}

}  // namespace

Result<SshKey> load_identity_key(const std::string &path, std::optional<std::string_view> passphrase) {
    const auto content = read_whole_file(path);
    const std::string_view whole = content ? std::string_view(reinterpret_cast<const char *>(content->data()),
                                                              content->size())
                                           : std::string_view{};
    if (!content || records::scan_text(whole) == records::TextShape::invalid_utf8) {
        return make_error(fmt::format("Failed to read SSH identity file {}", path));
    }
    const std::string_view text = util::sql::trim(whole);
    auto key = [&]() -> Result<SshKey> {
        auto input = decoder_input(text, passphrase);
        if (!input) return input.error();
        return decode(*input, passphrase);
    }();
    if (key) return key;
    return make_error(fmt::format("Failed to decode SSH identity file {}: {}{}", path, key.message(),
                                  passphrase ? "" : " (key may be encrypted; supply the passphrase)"));
}

}  // namespace morvex::db
