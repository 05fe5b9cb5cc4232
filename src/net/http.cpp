#include "net/http.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <climits>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <locale>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include <strings.h>

#include "io/files.h"
#include "net/tcp_socket.h"
#include "net/lookup.h"
#include "net/rate_limit.h"
#include "net/tls.h"
#include "runtime/cmdline.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"
#include "runtime/frame_clock.h"

http_class http;
std::vector<std::string> proxy_exclusions;

static rate_limit_class bandwidth; // what --limit-rate allows all slots together
static char readChunk[http_chunk]; // one receive buffer for all slots: they are advanced one at a time
static int inited_any = 0, soc_inited = 0; // slots cleared, networking started

static const int default_port = 80;
static const float stall_seconds = 30;
static const int max_redirects = 5;

bool field_less::operator()(const std::string& a, const std::string& b) const
{
	return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
		return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
	});
}

void read_transport_options()
{
	std::string ca_file = cmdline.get_option("--ca-file");
	tls_ca_file = ca_file.empty() ? http.ca_file : ca_file;
	std::string limit = cmdline.get_option("--limit-rate");
	if (!limit.empty()) http.limit_rate = std::max(std::atoi(limit.c_str()), 0);
	read_proxy_environment();
}

int http_class::busy_slots() const
{
	return static_cast<int>(std::count_if(std::begin(down), std::end(down), [](const down_class* d) { return d != nullptr; }));
}

bool UseProxy(const char* inIP)
{
	if (http.ProxyPort_int == 0 || http.ProxyHost.empty()) return false;
	std::string_view host(inIP);
	for (const std::string& end : proxy_exclusions)
		if (host.ends_with(end)) return false;
	return true;
}

static bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

static const char https_scheme[] = "https://";
static const char http_scheme[] = "http://";

std::string host_field(const std::string& server)
{
	for (std::string_view scheme : {https_scheme, http_scheme})
		if (server.starts_with(scheme)) return server.substr(scheme.size());
	return server;
}

// "1" to "65535".
static bool read_port(const std::string& digits, unsigned short& port)
{
	if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), is_digit)) return false;
	int value = std::atoi(digits.c_str());
	if (value < 1 || value > 65535) return false;
	port = static_cast<unsigned short>(value);
	return true;
}

bool split_server(const std::string& server, std::string& host, unsigned short& port, bool* secure)
{
	bool tls = server.starts_with(https_scheme);
	if (secure) *secure = tls;
	std::string rest = host_field(server);
	port = tls ? 443 : default_port;
	host = rest; // what a bad entry leaves: it then fails to resolve like any bad name
	if (rest.starts_with("[")) {
		size_t close = rest.find(']');
		bool bare = close + 1 == rest.size();
		if (close == std::string::npos || (!bare && (rest[close + 1] != ':' || !read_port(rest.substr(close + 2), port))))
			return false;
		host = rest.substr(1, close - 1);
		return true;
	}
	size_t colon = rest.rfind(':');
	if (colon == std::string::npos) return true;
	if (!read_port(rest.substr(colon + 1), port)) return false;
	host = rest.substr(0, colon);
	return true;
}

// A Content-Length value: blanks, an optional '+', then decimal digits up to the first non-digit.
// False for a negative, missing or oversized length.
static bool read_length(const std::string& text, int& length)
{
	size_t i = text.find_first_not_of(" \t");
	if (i != std::string::npos && text[i] == '+') ++i;
	if (i == std::string::npos || i >= text.size() || !is_digit(text[i])) return false;
	long long value = 0;
	for (; i < text.size() && is_digit(text[i]); ++i) {
		value = value * 10 + (text[i] - '0');
		if (value > INT_MAX) return false;
	}
	length = static_cast<int>(value);
	return true;
}

// A byte of a request path as sent: the unreserved characters of RFC 3986 and the separator '/' as
// they are, every other byte percent-encoded, so that any server reads the same name (letters outside
// ASCII included, which some servers refuse raw).
static std::string escaped(char c)
{
	const unsigned char b = static_cast<unsigned char>(c);
	if (std::isalnum(b) && b < 0x80) return std::string(1, c);
	if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/') return std::string(1, c);
	static const char hex[] = "0123456789ABCDEF";
	return {'%', hex[b >> 4], hex[b & 15]};
}

down_class::down_class(const char* inServerIP, unsigned short inPort, const char* inURL, bool inIsPost,
                       const std::map<std::string, std::string>& inExtraFields, const char* inContentBuffer,
                       int inContentBufferLength, const char* rel_path, bool inSecure, bool inEscaped,
                       tcp_socket_class* inConnection)
{
	if (rel_path) mDestFileName = app_path + rel_path;
	last_read_time = mRateWindowStart = frame_clock.real_time;
	if (const proxy_struct* proxy = proxy_for(inServerIP, inSecure)) mProxy = *proxy;
	bool proxied = mProxy.port != 0;
	mServerIP = inServerIP;
	mPort = inPort;
	mSecure = inSecure;
	mTunnel = proxied && inSecure && !inConnection; // a kept connection's tunnel is open already
	if (inConnection) {
		mSocket = inConnection;
		mReused = true;
		mResponseNum = -1;
	} else {
		mLookup = std::make_unique<lookup_class>(proxied ? mProxy.host : mServerIP, proxied ? mProxy.port : inPort,
		                                         frame_clock.real_time);
		if (mLookup->poll(frame_clock.real_time) > 0) connect_next(); // an address as such connects at once
	}

	std::string credentials = proxy_authorization(mProxy);
	std::map<std::string, std::string> fields = inExtraFields;
	if (proxied && !inSecure && !credentials.empty()) fields["Proxy-Authorization"] = credentials;
	std::string request = inIsPost ? "POST " : "GET ";
	if (proxied && !inSecure) {
		auto host = inExtraFields.find("Host");
		request += "http://" + (host == inExtraFields.end() ? std::string() : host->second);
	}
	// A target that a server gave (a redirect's) is escaped already, all but a careless blank.
	for (const char* c = inURL; *c; ++c) request += inEscaped && *c != ' ' ? std::string(1, *c) : escaped(*c);
	request += " HTTP/1.1\r\n";
	for (const auto& [name, value] : fields) request += name + ": " + value + "\r\n";
	if (inContentBuffer) request += "Content-Length: " + std::to_string(inContentBufferLength) + "\r\n";
	request += "\r\n";
	mOutBuf.assign(request.begin(), request.end());
	if (inContentBuffer) mOutBuf.insert(mOutBuf.end(), inContentBuffer, inContentBuffer + inContentBufferLength);
	if (!mTunnel) return;
	// The proxy hears only where the tunnel goes; the request itself travels inside TLS.
	mTunnelled = std::move(mOutBuf);
	std::string to = authority(mServerIP, mPort);
	std::string tunnel = "CONNECT " + to + " HTTP/1.1\r\nHost: " + to + "\r\n";
	if (!credentials.empty()) tunnel += "Proxy-Authorization: " + credentials + "\r\n";
	tunnel += "\r\n";
	mOutBuf.assign(tunnel.begin(), tunnel.end());
}

down_class::~down_class()
{
	close_file();
	delete mSocket;
}

void down_class::close_file()
{
	if (mDestFile) fclose(mDestFile);
	mDestFile = nullptr;
}

int down_class::GetStat()
{
	if (!mSocket) return mLookup ? 1 : 0;
	switch (mSocket->GetStatus()) {
	case socket_error: return 2;
	case socket_disconnected: return 3;
	case socket_connected:
		if (!mOutBuf.empty()) return 4;
		return mGotWholeHeader ? 5 : 6;
	default: return 1;
	}
}

int down_class::GetOSErr() const
{
	if (mFileErr) return mFileErr;
	return mSocket ? mSocket->GetOSError() : 20009;
}

// Connects to the next address of the lookup; false when none is left.
bool down_class::connect_next()
{
	if (mNextAddress >= mLookup->addresses.size()) return false;
	const sys_address_struct& to = mLookup->addresses[mNextAddress++];
	delete mSocket;
	mSocket = new tcp_socket_class(0, false);
	mSocket->Connect(to);
	if (mSecure && !mTunnel) mSocket->Secure(mServerIP, mPort);
	mResponseNum = -1;
	return true;
}

// Until the server is reached: the lookup's answer, then its addresses one after the other while
// each fails to connect. False while there is no connection to work with.
bool down_class::reach_server()
{
	if (!mLookup) return mSocket != nullptr;
	if (!mSocket) {
		int found = mLookup->poll(frame_clock.real_time);
		if (found == 0) return false;
		if (found < 0 || !connect_next()) {
			diag_log << "Translated server " << mServerIP << " to IP addy: 0.0.0.0 and port = " << mPort << "\n";
			mFileErr = 20011;
			mLookup.reset();
			return false;
		}
	}
	socket_status status = mSocket->GetStatus();
	if (status == socket_connected) {
		mLookup.reset(); // reached: a later failure is the server's, not the address's
		return true;
	}
	bool refused = status == socket_disconnected || (status == socket_error && mSocket->GetOSError() != EPROTO);
	if (refused && connect_next()) return false;
	if (status != socket_connecting) mLookup.reset();
	return true;
}

void down_class::DoProcessing()
{
	if (!reach_server()) return;
	socket_status status = mSocket->GetStatus();
	if (status == socket_disconnected || status == socket_error) return close_file();
	if (status != socket_connected) return;
	if (!mOutBuf.empty()) {
		long sent = mSocket->http_WriteData(mOutBuf.data(), static_cast<long>(mOutBuf.size()));
		if (sent > 0) mOutBuf.erase(mOutBuf.begin(), mOutBuf.begin() + sent);
	}
	if (mTunnel) return read_tunnel_answer();
	// A plain body goes from the connection straight into the sink's memory, as much as it has room for:
	// one copy of each byte fewer, and fewer reads.
	size_t room = 0;
	char* into = mGotWholeHeader && mSinkBegun && !mChunks ? mSink->room(room) : nullptr;
	long allowed = bandwidth.allowance(into ? static_cast<long>(room) : static_cast<long>(sizeof readChunk), http.limit_bytes());
	if (allowed <= 0) return;
	long got = mSocket->ReadData(into ? into : readChunk, allowed);
	if (got <= 0) return;
	bandwidth.used(got);
	mReceivedBytes += got;
	if (into) return take_received(static_cast<size_t>(got));
	if (mGotWholeHeader && body_goes_out()) {
		take_body(readChunk, static_cast<size_t>(got));
		return;
	}
	mInBuf.insert(mInBuf.end(), readChunk, readChunk + got);
	if (!mGotWholeHeader && !parse_header()) return;
	if (mGotWholeHeader && take_body(mInBuf.data(), mInBuf.size())) mInBuf.clear();
}

// The proxy's answer to CONNECT, header alone: the server says nothing in the tunnel before our TLS
// does. A 2xx answer opens the tunnel for the handshake and the request; any other fails the download.
void down_class::read_tunnel_answer()
{
	if (!mOutBuf.empty()) return;
	long got = mSocket->ReadData(readChunk, sizeof readChunk);
	if (got <= 0) return;
	mReceivedBytes += got;
	mInBuf.insert(mInBuf.end(), readChunk, readChunk + got);
	std::string header(mInBuf.begin(), mInBuf.end());
	std::erase(header, '\r');
	if (header.find("\n\n") == std::string::npos) {
		if (mInBuf.size() <= static_cast<size_t>(http_header_cap)) return;
		mFileErr = EMSGSIZE;
		return mSocket->Disconnect();
	}
	mInBuf.clear();
	read_status_line(header.substr(0, header.find('\n')));
	if (mResponseNum < 200 || mResponseNum > 299) {
		log_proxy_refusal();
		mFileErr = ECONNREFUSED;
		return mSocket->Disconnect();
	}
	mTunnel = false;
	mResponseNum = -1;
	mResponseName.clear();
	mOutBuf = std::move(mTunnelled);
	mSocket->Secure(mServerIP, mPort);
}

// Once per proxy, server and status: the retries would repeat it for every file.
void down_class::log_proxy_refusal() const
{
	static std::set<std::string> logged;
	if (!logged.insert(mProxy.name() + " " + authority(mServerIP, mPort) + " " + std::to_string(mResponseNum)).second) return;
	if (mResponseNum == 407)
		diag_log << "The proxy " << mProxy.name() << " asks for authentication"
		    << (mProxy.user.empty() ? std::string(": no user is given for it") : ": it refused the user " + mProxy.user) << ".\n";
	else
		diag_log << "The proxy " << mProxy.name() << " did not open a tunnel to " << authority(mServerIP, mPort) << ": "
		    << mResponseNum << " " << mResponseName << ".\n";
}

// Consumes the complete header lines at the front of mInBuf; a line ends with LF, a CR before it is
// dropped. False when the download has failed (header over the cap, bad length, destination not
// writable).
bool down_class::parse_header()
{
	auto pos = mInBuf.begin();
	while (!mGotWholeHeader) {
		auto end = std::find(pos, mInBuf.end(), '\n');
		if (end == mInBuf.end()) break;
		mHeaderBytes += static_cast<int>(end - pos) + 1;
		if (mHeaderBytes > http_header_cap) break;
		std::string line(pos, end);
		pos = end + 1;
		if (!line.empty() && line.back() == '\r') line.pop_back();
		// An empty line ends a block; only the block of a final answer ends the header. The scan goes on
		// after an interim answer so that a final answer in the same receive is not left waiting.
		if (line.empty()) {
			if (mResponseNum >= 200) end_of_header();
		} else if (line.starts_with("HTTP/")) {
			read_status_line(line);
		} else {
			read_field(line);
		}
	}
	mInBuf.erase(mInBuf.begin(), pos);
	if (!mGotWholeHeader && mHeaderBytes + static_cast<long long>(mInBuf.size()) > http_header_cap)
		mFileErr = EMSGSIZE;
	return mFileErr == 0;
}

// "HTTP/1.1 200 OK": the reason phrase may be empty, and so may the blank before it. A line whose
// status is not three digits leaves the status at 0, so the header never completes.
void down_class::read_status_line(const std::string& line)
{
	size_t code = line.find(' ');
	mResponseNum = 0;
	mResponseName.clear();
	mFields.clear(); // an interim answer's fields are not the final answer's
	if (code == std::string::npos || line.size() < code + 4) return;
	std::string digits = line.substr(code + 1, 3);
	if (!std::all_of(digits.begin(), digits.end(), is_digit)) return;
	if (line.size() > code + 4 && line[code + 4] != ' ') return;
	mResponseNum = std::atoi(digits.c_str());
	mVersion11 = line.starts_with("HTTP/1.1 ");
	if (line.size() > code + 5) mResponseName = line.substr(code + 5);
}

std::string trim_blanks(const std::string& text)
{
	size_t first = text.find_first_not_of(" \t");
	if (first == std::string::npos) return "";
	return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

std::vector<std::string> list_entries(const std::string& text)
{
	std::vector<std::string> entries;
	for (size_t at = 0; at <= text.size();) {
		size_t comma = std::min(text.find(',', at), text.size());
		entries.push_back(trim_blanks(text.substr(at, comma - at)));
		at = comma + 1;
	}
	return entries;
}

static bool is_token(const std::string& entry, const char* token) { return strcasecmp(entry.c_str(), token) == 0; }

// "Name: value" with any blanks around the value; a line without a colon, or with a blank in the name,
// is no field.
void down_class::read_field(const std::string& line)
{
	size_t colon = line.find(':');
	if (colon == 0 || colon == std::string::npos) return;
	std::string name = line.substr(0, colon);
	if (name.find_first_of(" \t") != std::string::npos) return;
	mFields.emplace(name, trim_blanks(line.substr(colon + 1)));
}

// The last of the codings a Transfer-Encoding lists is the one that frames the body.
static bool last_coding_is_chunked(const std::string& codings)
{
	return is_token(list_entries(codings).back(), "chunked");
}

// A Content-Range value that sends the bytes from `offset` on: "bytes OFFSET-LAST/LENGTH".
static bool range_starts_at(const std::string& text, int offset)
{
	std::string want = "bytes " + std::to_string(offset) + "-";
	return text.compare(0, want.size(), want) == 0;
}

void down_class::end_of_header()
{
	mGotWholeHeader = true;
	if (mResponseNum == 407 && mProxy.port) log_proxy_refusal();
	auto coding = mFields.find("Transfer-Encoding");
	auto length = mFields.find("Content-Length");
	// A transfer coding overrides any length: the body then ends with its last chunk or the close.
	if (coding != mFields.end()) {
		if (last_coding_is_chunked(coding->second)) mChunks = std::make_unique<chunk_reader_class>();
	} else if (length != mFields.end() && !read_length(length->second, mIncomingLength)) {
		mFileErr = EBADMSG;
		return;
	}
	if (mDestFileName.empty() || is_redirect()) return; // a redirect's page is not the file
	// The rest of a resumed file is appended; a whole answer starts the file over.
	int from = mRequest.resume.offset;
	bool append = from > 0 && mResponseNum == 206;
	if (append && !range_starts_at(mFields["Content-Range"], from)) {
		mFileErr = EBADMSG;
		return;
	}
	mAppendedTo = append ? from : 0;
	if (mIncomingLength != -1 && exceeds_max_size(mIncomingLength)) return;
	if (mSink) {
		if (int err = mSink->begin(mAppendedTo)) mFileErr = err, mLocalError = true;
		mSinkBegun = mFileErr == 0;
		return;
	}
	mDestFile = fopen(mDestFileName.c_str(), append ? "ab" : "wb");
	if (!mDestFile) mFileErr = errno, mLocalError = true;
	// The body comes in large pieces already; unbuffered, what arrived is in the file even after a
	// kill, for a later run to go on from.
	else setvbuf(mDestFile, nullptr, _IONBF, 0);
}

bool down_class::is_redirect() const
{
	static const int codes[] = {301, 302, 303, 307, 308};
	return mGotWholeHeader && std::find(std::begin(codes), std::end(codes), mResponseNum) != std::end(codes) &&
	       mFields.count("Location");
}

bool down_class::IsComplete() const
{
	if (!mGotWholeHeader) return false;
	if (mChunks) return mChunks->finished();
	if (mIncomingLength != -1) return mIncomingLength == mReceivedPayload;
	return mSocket && mSocket->ReceivedRelease();
}

bool down_class::take_body(const char* data, size_t size)
{
	last_read_time = frame_clock.real_time;
	if (!body_goes_out() || size == 0) return false;
	if (!mChunks) {
		write_body(data, size);
		if (mIncomingLength != -1 && mReceivedPayload > mIncomingLength) mFileErr = EBADMSG; // more than announced
		return true;
	}
	const char* end = data + size;
	while (data < end && !mChunks->finished() && !mChunks->failed() && !mFileErr) {
		std::string_view run = mChunks->next(data, end);
		write_body(run.data(), run.size());
	}
	if (mChunks->failed()) mFileErr = EBADMSG;
	return true;
}

// The body's next `size` bytes, received straight into the sink's room.
void down_class::take_received(size_t size)
{
	last_read_time = frame_clock.real_time;
	if (!count_body(size)) return;
	if (int err = mSink->filled(size)) mFileErr = err, mLocalError = true;
	if (mIncomingLength != -1 && mReceivedPayload > mIncomingLength) mFileErr = EBADMSG; // more than announced
}

// Counts `size` more body bytes; false, the download failed, when the file may not have them.
bool down_class::count_body(size_t size)
{
	if (static_cast<long long>(size) > INT_MAX - mReceivedPayload) {
		mFileErr = EFBIG; // an unannounced body past what the byte count can hold
		return false;
	}
	if (exceeds_max_size(mReceivedPayload + static_cast<long long>(size))) return false;
	mReceivedPayload += static_cast<int>(size);
	return true;
}

void down_class::write_body(const char* data, size_t size)
{
	if (size == 0 || !count_body(size)) return;
	if (mSink) {
		if (int err = mSink->take(data, size)) mFileErr = err, mLocalError = true;
		return;
	}
	errno = 0;
	size_t put = fwrite(data, 1, size, mDestFile);
	if (put < size) mFileErr = errno ? errno : ENOSPC, mLocalError = true;
}

bool down_class::exceeds_max_size(long long body_bytes)
{
	if (!mRequest.max_size || mAppendedTo + body_bytes <= mRequest.max_size) return false;
	mTooLarge = true;
	mFileErr = EFBIG;
	return true;
}

bool down_class::reusable()
{
	auto connection = mFields.find("Connection");
	auto closes = [](const std::string& entry) { return is_token(entry, "close"); };
	return mSocket && mVersion11 && (mChunks || mIncomingLength != -1) && IsComplete() && mInBuf.empty() &&
	       mSocket->StillOpen() &&
	       (connection == mFields.end() || std::ranges::none_of(list_entries(connection->second), closes));
}

bool down_class::too_slow()
{
	if (http.min_rate <= 0 || frame_clock.real_time < mRateWindowStart + static_cast<float>(http.rate_window)) return false;
	// Under a bandwidth limit a stream's minimum is at most half its share of it.
	long long least = http.min_rate;
	if (long limit = http.limit_bytes()) least = std::min<long long>(least, limit / (2 * http.busy_slots()));
	if (mReceivedBytes - mRateWindowBytes < least * http.rate_window) return true;
	mRateWindowStart = frame_clock.real_time;
	mRateWindowBytes = mReceivedBytes;
	return false;
}

void http_class::free_slot(int o)
{
	delete down[o];
	down[o] = nullptr;
}

void http_class::keep_connection(int o)
{
	down_class* d = down[o];
	if (!d->reusable()) return;
	delete idle[o];
	idle[o] = d->mSocket;
	idle_key[o] = d->mConnectionKey;
	d->mSocket = nullptr;
}

tcp_socket_class* http_class::take_connection(int o, const std::string& key)
{
	tcp_socket_class* kept = idle[o];
	idle[o] = nullptr;
	if (kept && idle_key[o] == key && kept->StillOpen()) return kept;
	delete kept;
	return nullptr;
}

std::string http_class::cancel(int o)
{
	if (o < 0 || o >= http_slots || !down[o]) return "";
	std::string dest = down[o]->mDestFileName;
	free_slot(o);
	return dest;
}

void http_class::wait_for_network(int ms)
{
	std::vector<std::pair<tcp_socket_class*, bool>> sockets;
	for (down_class* d : down)
		if (d && d->mSocket) sockets.emplace_back(d->mSocket, !d->mOutBuf.empty());
	if (sockets.empty()) return;
	// At the limit, the data that is there must wait for the bandwidth, not be polled for again.
	if (int rest = bandwidth.wait_ms(limit_bytes(), ms)) return std::this_thread::sleep_for(std::chrono::milliseconds(rest));
	tcp_socket_class::WaitForAny(sockets, ms);
}

long http_class::limit_bytes() const
{
	return limit_rate > 0 ? limit_rate * 1000L : 0;
}

static bool ends_with_dirchar(const std::string& s)
{
	return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

static bool starts_with_dirchar(const std::string& s)
{
	return !s.empty() && (s.front() == '/' || s.front() == '\\');
}

int retry_after_seconds(const std::string& value, long long now)
{
	const std::string text = trim_blanks(value);
	if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
		return text.size() > 9 ? INT_MAX : std::stoi(text);
	// An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
	std::istringstream in(text);
	in.imbue(std::locale::classic());
	std::tm when = {};
	in >> std::get_time(&when, "%a, %d %b %Y %H:%M:%S GMT");
	if (in.fail() || in.peek() != std::char_traits<char>::eof()) return 0;
	using namespace std::chrono;
	const sys_days day = year{when.tm_year + 1900} / month{unsigned(when.tm_mon + 1)} / unsigned(when.tm_mday);
	const long long at = day.time_since_epoch().count() * 86400LL + when.tm_hour * 3600 + when.tm_min * 60 + when.tm_sec;
	return at > now ? int(std::min<long long>(at - now, INT_MAX)) : 0;
}

// Why a download failed, for a message: the answer's status, else the system's word for the error.
static std::string failure_reason(down_class* d)
{
	if (d->mLocalError) return "cannot write " + d->mDestFileName + ": " + strerror(d->mFileErr);
	if (d->mTooLarge) return "the answer is larger than the " + std::to_string(d->mRequest.max_size) + " bytes the file may have";
	if (d->mResponseNum >= 200) return "the answer " + std::to_string(d->mResponseNum) + " " + d->GetResponseName();
	int err = d->GetOSErr();
	if (err == 20011) return "the name cannot be looked up";
	if (d->mSocket && !d->mSocket->refused_certificate().empty())
		return "the server's certificate is refused: " + d->mSocket->refused_certificate();
	if (err > 0 && err < 20000) return strerror(err);
	// a refused connection ends before the request could be sent
	if (!d->mOutBuf.empty()) return "the connection was refused";
	return "the connection ended before the whole answer";
}

// The failures whose account is in the log.
static std::set<std::string> dumped_failures;

void http_class::start(int o, const http_request_struct& request, const std::string& rel_path, body_sink_class* sink)
{
	local_error[o] = 0;
	refused_certificate[o].clear();
	retry_after[o] = 0;
	failed_status[o] = 0;
	const std::string& server = request.server;
	const http_resume_struct& resume = request.resume;
	// A bad port leaves the whole entry as the host name, which then fails to resolve like any bad name.
	std::string host;
	unsigned short port;
	bool secure;
	split_server(server, host, port, &secure);
	std::map<std::string, std::string> fields{
		{"Connection", "keep-alive"},
		{"Host", host_field(server)},
		{"User-agent", "Installer-IBM/" + std::string(app_version_text).substr(strlen(app_version_text) - 4)}};
	bool resuming = resume.offset > 0 && !resume.validator.empty();
	if (resuming) {
		fields["Range"] = "bytes=" + std::to_string(resume.offset) + "-";
		fields["If-Range"] = resume.validator;
	}
	// A connection serves again only the same server through the same proxy, trusted the same way.
	const proxy_struct* proxy = proxy_for(host, secure);
	std::string key = server + (proxy ? " via " + proxy->name() : "") + (secure ? " trusting " + tls_ca_file : "");
	down[o] = new down_class(host.c_str(), port, request.target.c_str(), false, fields, nullptr, 0, rel_path.c_str(), secure,
	                         request.escaped, take_connection(o, key));
	down[o]->mRequest = request;
	if (!resuming) down[o]->mRequest.resume = {};
	down[o]->mConnectionKey = key;
	down[o]->mSink = sink;
}

static bool starts_with_nocase(const std::string& text, const std::string& start)
{
	return text.size() >= start.size() && strncasecmp(text.c_str(), start.c_str(), start.size()) == 0;
}

// Where a Location sends the request for `target` on `server`: an absolute address ("https://h/p"),
// one without its scheme ("//h/p"), a path ("/p") or a path relative to the target's folder ("p").
// False for another scheme.
static bool resolve_location(const std::string& server, const std::string& target, std::string location,
                             std::string& to_server, std::string& to_target)
{
	location = location.substr(0, location.find('#'));
	if (location.starts_with("//")) location = (server.starts_with(https_scheme) ? "https:" : "http:") + location;
	size_t scheme = location.find("://");
	bool has_scheme = scheme != std::string::npos && location.find_first_of("/?") > scheme;
	if (has_scheme) {
		bool secure = starts_with_nocase(location, https_scheme);
		if (!secure && !starts_with_nocase(location, http_scheme)) return false;
		size_t path = location.find_first_of("/?", scheme + 3);
		std::string authority = location.substr(scheme + 3, path - (scheme + 3));
		to_server = secure ? https_scheme + authority : authority;
		to_target = path == std::string::npos ? "/" : location.substr(path);
		if (to_target.front() == '?') to_target = "/" + to_target;
		return true;
	}
	to_server = server;
	std::string folder = target.substr(0, target.find('?'));
	to_target = location.starts_with("/") ? location : folder.substr(0, folder.rfind('/') + 1) + location;
	return true;
}

std::string http_class::follow_redirect(int o, const std::string& rel_path)
{
	down_class* d = down[o];
	std::string location = d->mFields.find("Location")->second;
	const http_request_struct& was = d->mRequest;
	std::string from = was.server + was.target;
	std::string server, target;
	if (was.redirects >= max_redirects) return "Too many redirects from " + from + ": the last one was to " + location + ".";
	if (!resolve_location(was.server, was.target, location, server, target))
		return "The redirect from " + from + " to " + location + " cannot be followed.";
	if (was.server.starts_with(https_scheme) && !server.starts_with(https_scheme))
		return "The redirect from " + from + " to " + location + " is refused: it leaves HTTPS.";
	const int redirects = was.redirects + 1;
	const long long max_size = was.max_size;
	body_sink_class* sink = d->mSink;
	free_slot(o); // `was` goes with the slot
	start(o, {server, target, true, {}, redirects, max_size}, rel_path, sink); // the file starts over from wherever it is sent
	return "";
}

download_result http_class::net_check(int o, std::string server, std::string file, const std::string& rel_path,
                          const http_resume_struct& resume, long long max_size, body_sink_class* sink)
{
	if (o < 0 || o >= http_slots) raise_alert(0, "Too many download objects requested!", "", "", "", t_exit);
	if (!inited_any) {
		std::fill(std::begin(down), std::end(down), nullptr);
		if (!soc_inited) {
			tcp_socket_class::StartupNetworking();
			soc_inited = 1;
		}
		inited_any = 1;
	}
	if (!down[o]) {
		if (ends_with_dirchar(server))
			raise_alert(0, "net_check error! You have a dirchar at the end of the server name!", "You should not!",
			               "Our convention is that a server name is simply a server name... with no slash!", server,
			               t_exit);
		if (!starts_with_dirchar(file))
			raise_alert(0, "net_check error! You do not have a dirchar at the beginning of the directory name!",
			               "You should!",
			               "Our convention is that a directory name does start with a slash because it must include "
			               "the hard drive,which is a dir char on unix!",
			               file, t_exit);
		std::replace(server.begin(), server.end(), '\\', '/');
		std::replace(file.begin(), file.end(), '\\', '/');
		start(o, {server, file, false, resume, 0, max_size}, rel_path, sink);
	}
	down_class* d = down[o];
	if (!d) return transfer_running;
	d->DoProcessing();
	if (d->is_redirect() && !d->IsErr()) {
		std::string refused = follow_redirect(o, rel_path);
		if (refused.empty()) return transfer_running;
		diag_log << refused << "\n";
		why_failed[o] = refused;
		free_slot(o);
		return transfer_failed;
	}
	if (d->GetStat() != 3 && !d->IsComplete() && !d->IsErr()) {
		if (d->too_slow()) {
			why_failed[o] = "under " + std::to_string(min_rate) + " bytes a second for " + std::to_string(rate_window) + " seconds";
			diag_log << "Download of " << file << " from " << server << " dropped: " << why_failed[o] << ".\n";
			free_slot(o);
			return transfer_failed;
		}
		if (frame_clock.real_time <= d->last_read_time + stall_seconds) return transfer_running;
		why_failed[o] = "no answer for " + std::to_string(int(stall_seconds)) + " seconds";
		free_slot(o);
		return transfer_failed;
	}
	if (d->mResponseNum >= 200 && d->mResponseNum <= 299 && d->IsComplete() && !d->IsErr()) {
		keep_connection(o);
		free_slot(o);
		return transfer_complete;
	}
	if (d->IsComplete()) d->mSocket->Disconnect(); // a whole answer that failed: its connection is not kept
	// A kept connection that the server closed meanwhile ends before any answer: the request goes
	// again, on a new connection.
	if (d->mReused && d->mReceivedBytes == 0) {
		http_request_struct again = d->mRequest;
		body_sink_class* again_sink = d->mSink;
		free_slot(o);
		start(o, again, rel_path, again_sink);
		return transfer_running;
	}
	// A file no server can deliver fails again and again: its account is written once per server and status.
	std::string failure = server + " " + file + " " + std::to_string(d->mResponseNum) + " " + std::to_string(d->GetStat());
	if (dumped_failures.insert(failure).second)
		diag_log << "HTTP Error for " << rel_path << "\n"
		    << "   server     =" << server << "\n"
		    << "   file       =" << file << "\n"
		    << "   IsDone     =" << d->IsDone() << "\n"
		    << "   IsComplete =" << d->IsComplete() << "\n"
		    << "   IsErr      =" << d->IsErr() << "\n"
		    << "   GetStat    =" << d->GetStat() << "\n"
		    << "   GetOSErr   =" << d->GetOSErr() << "\n"
		    << "   response   =" << d->GetResponseName() << " (#" << d->mResponseNum << ")\n\n";
	why_failed[o] = failure_reason(d);
	local_error[o] = d->mLocalError ? d->mFileErr : 0;
	failed_status[o] = d->mGotWholeHeader ? d->mResponseNum : 0;
	if (d->mSocket) refused_certificate[o] = d->mSocket->refused_certificate();
	auto asked = d->mFields.find("Retry-After");
	if ((d->mResponseNum == 429 || d->mResponseNum == 503) && asked != d->mFields.end())
		retry_after[o] = retry_after_seconds(asked->second, (long long)time(nullptr));
	free_slot(o);
	return transfer_failed;
}
