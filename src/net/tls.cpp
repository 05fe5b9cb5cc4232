#include "net/tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <map>

#include "platform/sys_socket.h"
#include "platform/sys_trust.h"

#include "runtime/diag_log.h"

std::string tls_ca_file;

// The last session each server ("host port") gave, so that the next connection to it resumes that
// session instead of a full handshake: one connection a file makes that the larger share of the work.
static std::map<std::string, SSL_SESSION*> sessions;
static int session_key_index = -1; // where an SSL keeps its key in the map

static int keep_session(SSL* ssl, SSL_SESSION* session)
{
	auto* key = static_cast<std::string*>(SSL_get_ex_data(ssl, session_key_index));
	if (!key) return 0;
	SSL_SESSION*& kept = sessions[*key];
	if (kept) SSL_SESSION_free(kept);
	kept = session;
	return 1; // the session is ours now
}

static void forget_sessions()
{
	for (auto& [key, session] : sessions) SSL_SESSION_free(session);
	sessions.clear();
}

// Where the system keeps its authorities out of the TLS library's reach (the Windows certificate store).
static void trust_system_authorities(SSL_CTX* context)
{
	X509_STORE* store = SSL_CTX_get_cert_store(context);
	for (const std::string& der : sys_trusted_authorities()) {
		const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
		if (X509* cert = d2i_X509(nullptr, &at, long(der.size()))) {
			X509_STORE_add_cert(store, cert);
			X509_free(cert);
		}
	}
	ERR_clear_error(); // an authority the store holds twice
}

// The context of every connection, made again when the extra authority changes. Null when it cannot
// be made (the authority file unreadable): every secure connection then fails.
static SSL_CTX* shared_context()
{
	static SSL_CTX* context = nullptr;
	static std::string made_with;
	if (context && made_with == tls_ca_file) return context;
	SSL_CTX_free(context);
	forget_sessions(); // they were trusted under the old authorities
	made_with = tls_ca_file;
	context = SSL_CTX_new(TLS_client_method());
	if (!context) return nullptr;
	if (session_key_index < 0) session_key_index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
	SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
	SSL_CTX_sess_set_new_cb(context, keep_session);
	SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
	SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
	SSL_CTX_set_default_verify_paths(context);
	trust_system_authorities(context);
	// A body that ends with the close is framed by the close alone; the signatures of the files
	// guard what arrives, so a close without TLS's own end is taken as the end too.
	SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
	SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
	// Several records a receive, not two receives a record.
	SSL_CTX_set_read_ahead(context, 1);
	SSL_CTX_set_default_read_buffer_len(context, 65536);
	if (!tls_ca_file.empty() && SSL_CTX_load_verify_locations(context, tls_ca_file.c_str(), nullptr) != 1) {
		diag_log << "The certificate authority file " << tls_ca_file << " could not be read.\n";
		ERR_clear_error();
		SSL_CTX_free(context);
		context = nullptr;
	}
	return context;
}

tls_class::tls_class(int inSocket, const std::string& inHost, unsigned short inPort)
    : mHost(inHost), mSessionKey(inHost + " " + std::to_string(inPort))
{
	SSL_CTX* context = shared_context();
	if (!context || !(mSSL = SSL_new(context))) return;
	SSL_set_fd(mSSL, inSocket);
	SSL_set_connect_state(mSSL);
	SSL_set_ex_data(mSSL, session_key_index, &mSessionKey);
	if (auto kept = sessions.find(mSessionKey); kept != sessions.end()) SSL_set_session(mSSL, kept->second);
	// An address is checked against the certificate's addresses and sends no name; a name is both.
	X509_VERIFY_PARAM* check = SSL_get0_param(mSSL);
	if (sys_is_ip_literal(inHost)) {
		X509_VERIFY_PARAM_set1_ip_asc(check, inHost.c_str());
		return;
	}
	X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
	SSL_set1_host(mSSL, inHost.c_str());
	SSL_set_tlsext_host_name(mSSL, inHost.c_str());
}

tls_class::~tls_class()
{
	SSL_free(mSSL);
}

// Why a certificate was refused, as a user can act on it.
static std::string certificate_problem(long verified)
{
	switch (verified) {
	case X509_V_ERR_HOSTNAME_MISMATCH:
	case X509_V_ERR_IP_ADDRESS_MISMATCH: return "it is made out to another host name";
	case X509_V_ERR_CERT_HAS_EXPIRED: return "it has expired";
	case X509_V_ERR_CERT_NOT_YET_VALID: return "it is not valid yet";
	case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
	case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return "it is self-signed";
	case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
	case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
	case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return "its certificate authority is unknown";
	default: return X509_verify_cert_error_string(verified);
	}
}

void tls_class::log_failure(const char* what)
{
	long verified = mSSL ? SSL_get_verify_result(mSSL) : X509_V_OK;
	std::string why;
	if (!mSSL) {
		why = "the certificate authorities could not be set up";
	} else if (verified != X509_V_OK) {
		why = std::string("certificate not trusted: ") + X509_verify_cert_error_string(verified);
		refused_certificate = certificate_problem(verified);
	} else if (unsigned long code = ERR_peek_last_error()) {
		char text[256];
		ERR_error_string_n(code, text, sizeof text);
		why = text;
	} else {
		why = "the connection ended";
	}
	ERR_clear_error();
	diag_log << "Secure connection to " << mHost << " failed " << what << ": " << why << "\n";
}

int tls_class::handshake()
{
	if (!mSSL) {
		log_failure("before the handshake");
		return -1;
	}
	handshake_started = true;
	ERR_clear_error();
	int result = SSL_do_handshake(mSSL);
	if (result == 1) return 1;
	int error = SSL_get_error(mSSL, result);
	if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
		wants_write = error == SSL_ERROR_WANT_WRITE;
		return 0;
	}
	log_failure("in the handshake");
	return -1;
}

long tls_class::sort_failure(int result)
{
	int error = SSL_get_error(mSSL, result);
	if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
	if (error == SSL_ERROR_ZERO_RETURN) {
		closed = true;
		return -1;
	}
	log_failure("while transferring");
	return -1;
}

// Records carry at most 16 KB: reading on until the buffer is full or nothing is left keeps one step
// as large as a plain connection's.
long tls_class::read(void* outBuf, long inLength)
{
	long got = 0;
	while (got < inLength) {
		ERR_clear_error();
		int n = SSL_read(mSSL, static_cast<char*>(outBuf) + got, static_cast<int>(inLength - got));
		if (n > 0) {
			got += n;
			continue;
		}
		long failure = sort_failure(n);
		if (got > 0 && failure == 0) break;
		if (got > 0) return got; // the close or the failure shows on the next read
		return failure;
	}
	return got;
}

long tls_class::write(const void* inBuf, long inLength)
{
	ERR_clear_error();
	int n = SSL_write(mSSL, inBuf, static_cast<int>(inLength));
	if (n > 0) return n;
	return sort_failure(n);
}

void tls_class::close()
{
	if (!mSSL || !SSL_is_init_finished(mSSL)) return;
	ERR_clear_error();
	SSL_shutdown(mSSL); // the answer to it is not waited for
	ERR_clear_error();
}

bool tls_class::pending() const
{
	return mSSL && SSL_has_pending(mSSL) == 1;
}
