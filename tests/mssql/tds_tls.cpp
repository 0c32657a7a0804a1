/*
 * Runs the server side of a TLS session without touching a socket, so the caller carries the bytes
 * both ways. Client bytes are written to one memory BIO, OpenSSL works on them, and whatever it
 * produced is drained from a second BIO and returned. The constructor makes a key and certificate,
 * binds them to a context and puts the session in accept state. The handshake has to finish before
 * decrypt and encrypt can do their work, and all three share the same SSL object and BIOs.
 */
#include "mssql/tds_tls.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace morvex::testing::tds {
namespace {

// The overload is picked by pointer type, so one deleter serves Owned for these four OpenSSL
// types; another type needs its own overload here.
struct Free {
    void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(X509 *certificate) const { X509_free(certificate); }
    void operator()(X509_EXTENSION *extension) const { X509_EXTENSION_free(extension); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

void require(bool done, const char *what) {
    if (!done) throw std::runtime_error(std::string("peer TLS: ") + what);
}

Owned<X509> self_signed_for_loopback(EVP_PKEY *key) {
    Owned<X509> certificate(X509_new());
    require(certificate != nullptr, "X509_new");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions
    // such as the alternative name below.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Starting an hour in the past keeps the certificate valid for a client whose clock runs
    // slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), long{24} * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME *name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1,
                               0);
    // Subject and issuer are the same name, which makes the certificate self-issued.
    X509_set_issuer_name(certificate.get(), name);
    Owned<X509_EXTENSION> names(
        X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, const_cast<char *>("IP:127.0.0.1")));
    require(names && X509_add_ext(certificate.get(), names.get(), -1) == 1, "subject alternative name");
    // The signature covers the fields set above, so signing has to come last.
    require(X509_sign(certificate.get(), key, EVP_sha256()) > 0, "X509_sign");
    return certificate;
}

}  // namespace

struct TlsSession::OpenSsl {
    Owned<SSL_CTX> context;
    SSL *ssl = nullptr;  // owns the two memory BIOs
    BIO *from_client = nullptr;
    BIO *to_client = nullptr;
    // The body runs before the members are destroyed, so the session goes before its context. A
    // null ssl, left by a constructor that threw early, is ignored by SSL_free.
    ~OpenSsl() { SSL_free(ssl); }
};

TlsSession::TlsSession() : ssl_(std::make_unique<OpenSsl>()) {
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    require(key != nullptr, "EVP_EC_gen");
    const Owned<X509> certificate = self_signed_for_loopback(key.get());
    ssl_->context.reset(SSL_CTX_new(TLS_server_method()));
    require(ssl_->context != nullptr, "SSL_CTX_new");
    // SQL Server speaks TLS 1.2 inside TDS 7.x; no tickets, which would follow the handshake's end.
    SSL_CTX_set_min_proto_version(ssl_->context.get(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ssl_->context.get(), TLS1_2_VERSION);
    SSL_CTX_set_options(ssl_->context.get(), SSL_OP_NO_TICKET);
    // The context takes its own references to the certificate and key, so the local owners can
    // release theirs when the constructor returns.
    require(SSL_CTX_use_certificate(ssl_->context.get(), certificate.get()) == 1 &&
                SSL_CTX_use_PrivateKey(ssl_->context.get(), key.get()) == 1,
            "certificate");
    ssl_->ssl = SSL_new(ssl_->context.get());
    require(ssl_->ssl != nullptr, "SSL_new");
    ssl_->from_client = BIO_new(BIO_s_mem());
    ssl_->to_client = BIO_new(BIO_s_mem());
    require(ssl_->from_client && ssl_->to_client, "BIO_new");
    // The first BIO is the one SSL reads from, the second the one it writes to. From here on the
    // two raw pointers are borrowed.
    SSL_set_bio(ssl_->ssl, ssl_->from_client, ssl_->to_client);
    SSL_set_accept_state(ssl_->ssl);
}

TlsSession::~TlsSession() = default;

// Reading empties the BIO, so a second call with no new output returns nothing.
Bytes TlsSession::drain_output() {
    Bytes out(static_cast<std::size_t>(BIO_ctrl_pending(ssl_->to_client)));
    if (!out.empty()) BIO_read(ssl_->to_client, out.data(), static_cast<int>(out.size()));
    return out;
}

Bytes TlsSession::handshake(const Bytes &from_client) {
    BIO_write(ssl_->from_client, from_client.data(), static_cast<int>(from_client.size()));
    const int status = SSL_do_handshake(ssl_->ssl);
    // WANT_READ means the client's flight is incomplete and more bytes must come, which is no
    // failure. Output is drained even after a failure, so an alert OpenSSL queued still reaches
    // the client.
    if (status != 1 && SSL_get_error(ssl_->ssl, status) != SSL_ERROR_WANT_READ) failed_ = true;
    return drain_output();
}

bool TlsSession::established() const { return SSL_is_init_finished(ssl_->ssl) == 1; }

Bytes TlsSession::decrypt(const std::uint8_t *records, std::size_t size) {
    BIO_write(ssl_->from_client, records, static_cast<int>(size));
    Bytes plain;
    std::uint8_t chunk[4096];
    // A record of 10000 plain bytes comes out as 4096, 4096 and 1808. A record that has arrived in
    // part yields nothing yet and stays buffered until a later call brings the rest.
    for (int got; (got = SSL_read(ssl_->ssl, chunk, sizeof chunk)) > 0;) plain.insert(plain.end(), chunk, chunk + got);
    return plain;
}

Bytes TlsSession::encrypt(const Bytes &plain) {
    if (!plain.empty()) SSL_write(ssl_->ssl, plain.data(), static_cast<int>(plain.size()));
    return drain_output();
}

}  // namespace morvex::testing::tds
