#pragma once
// HTTP/1.1 downloads in six slots, directly or through a proxy. Each slot is advanced once per frame
// by net_check, which never waits on the network; wait_for_network waits a bounded moment when asked.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/http_chunks.h"
#include "net/lookup.h"
#include "net/proxy.h"

class tcp_socket_class;

// Where a download goes on from: the bytes already in its destination file, and the validator (ETag or
// Last-Modified) of the answer they came from. The server sends the rest (206) only while the validator
// still holds; otherwise the whole file (200), which then replaces what was there.
struct http_resume_struct {
	int offset = 0;
	std::string validator;
};

// What a download asks for, kept to ask it again: the server and request target as net_check gave them,
// or as a redirect did (the target then escaped already), and where the file goes on from (the offset
// 0 when the request asks for the whole file).
struct http_request_struct {
	std::string server, target;
	bool escaped = false;
	http_resume_struct resume;
	int redirects = 0;      // redirects followed to come here
	long long max_size = 0; // the most bytes the whole file may have (0: any); a server that sends more fails
};

constexpr int http_slots = 6;
// The slots' roles: the installer screen fetches the directory file in one, the engine's streams (up to
// four) use the last four.
constexpr int directory_slot = 1;
constexpr int first_stream_slot = 2;

// Where a download's body goes in place of its file: the bytes are handed on as they come, so that they
// are used while the transfer goes on.
class body_sink_class {
public:
	virtual ~body_sink_class() = default;
	// The body begins after the `from` bytes of the file already there (a resumed answer), or at its
	// start (0). 0 or an error number of this machine.
	virtual int begin(int from) = 0;
	virtual int take(const char* data, size_t size) = 0; // 0 or an error number of this machine
	// Room for the next bytes in the sink's own memory (its address, `size` bytes), so that a plain body is
	// received straight there rather than copied in; null when the sink takes its bytes through take alone.
	virtual char* room(size_t& /*size*/) { return nullptr; }
	// The first `size` bytes of the room last given hold the body's next bytes: 0 or an error number.
	virtual int filled(size_t /*size*/) { return 0; }
};

// Where a slot's download stands after a step.
enum download_result { transfer_running = 0, transfer_complete = 1, transfer_failed = 2 };
constexpr int http_chunk = 65536;       // most bytes one step reads, but into a sink's room (as much as it has)
constexpr int http_header_cap = 65536;  // most bytes a response header may take, interim answers included

// The seconds of a Retry-After field: a number of seconds, or an HTTP date measured from `now` (seconds
// since 1970); 0 when the value is neither, or lies in the past.
int retry_after_seconds(const std::string& value, long long now);

// Field names of an answer compare without regard to letter case, as servers write them either way.
struct field_less {
	bool operator()(const std::string& a, const std::string& b) const;
};

// One download: the request, its connection, the parsed answer and the destination file.
class down_class {
public:
	// `inConnection`, when given, is an open connection to the same server (and through the same proxy)
	// that an earlier download left; the request goes on it, and the download owns it from then on.
	down_class(const char* inServerIP, unsigned short inPort, const char* inURL, bool inIsPost,
	           const std::map<std::string, std::string>& inExtraFields, const char* inContentBuffer,
	           int inContentBufferLength, const char* rel_path, bool inSecure = false,
	           bool inEscaped = false, tcp_socket_class* inConnection = nullptr);
	~down_class();
	down_class(const down_class&) = delete;
	down_class& operator=(const down_class&) = delete;

	void DoProcessing();
	// 0 no socket, 1 connecting, 2 socket error, 3 disconnected, 4 sending the request,
	// 5 header complete and body arriving, 6 waiting for the header.
	int GetStat();
	std::string GetResponseName() const { return mResponseName; }
	bool IsDone() { return GetStat() == 3; }
	// The whole body is in: the announced length, the last chunk, or (with neither) the server's close.
	bool IsComplete() const;
	bool IsErr() { int s = GetStat(); return mFileErr != 0 || s == 0 || s == 2; }
	int GetOSErr() const;

	tcp_socket_class* mSocket = nullptr;
	std::vector<char> mOutBuf;        // request bytes the socket has not taken yet
	std::vector<char> mInBuf;         // received bytes not consumed yet
	bool mGotWholeHeader = false;     // the header of a final answer (status 200 or more) is in
	int mResponseNum = 0;             // -1 once connecting, then the status of the last status line
	std::string mResponseName;
	std::map<std::string, std::string, field_less> mFields; // of the last status line; the first value wins
	FILE* mDestFile = nullptr;
	std::string mDestFileName;        // empty: the body stays in mInBuf
	body_sink_class* mSink = nullptr; // takes the body in place of the file named mDestFileName
	bool mSinkBegun = false;
	int mFileErr = 0;
	int mIncomingLength = -1;         // Content-Length; -1 while not announced, and for a chunked body
	int mReceivedPayload = 0;         // body bytes written to the file
	int mAppendedTo = 0;              // bytes the file had before this body (a resumed download's)
	bool mTooLarge = false;           // the answer was larger than the request allows
	bool mLocalError = false;         // the destination file could not be made or written: not the server's fault
	float last_read_time = 0;         // frame_clock.real_time at creation, then whenever body bytes arrived
	int mHeaderBytes = 0;             // header bytes consumed so far, held to http_header_cap
	std::unique_ptr<chunk_reader_class> mChunks; // the body's framing when it comes in chunks
	long long mReceivedBytes = 0;     // every byte the connection brought, header included
	float mRateWindowStart = 0;       // the current window of the minimum rate began then...
	long long mRateWindowBytes = 0;   // ...with this many bytes received

	http_request_struct mRequest;
	std::string mServerIP;            // the host and port asked for (not the proxy's)
	unsigned short mPort = 0;
	bool mSecure = false;
	std::unique_ptr<lookup_class> mLookup; // until the server (or the proxy) is reached
	size_t mNextAddress = 0;          // the lookup's address to try next
	proxy_struct mProxy;              // the proxy the connection goes to; port 0 for none
	bool mTunnel = false;             // HTTPS through the proxy: its answer to CONNECT is awaited
	std::vector<char> mTunnelled;     // the request, held back until the tunnel is open

	// A final answer that sends the request elsewhere (301, 302, 303, 307, 308 with a Location).
	bool is_redirect() const;
	// Under http.min_rate bytes a second over a whole window of http.rate_window seconds: a server
	// that drips its answer would otherwise hold the stream for good. Starts a new window when passed.
	bool too_slow();
	bool mReused = false;             // the request went on a connection an earlier download left open
	// The answer is whole and its connection can carry another request: HTTP/1.1, framed by its length
	// or its chunks, and the server did not say it closes.
	bool reusable();
	std::string mConnectionKey;       // the server and proxy the connection goes to

private:
	bool reach_server();
	bool connect_next();
	bool parse_header();
	void read_status_line(const std::string& line);
	void read_field(const std::string& line);
	void read_tunnel_answer();
	void log_proxy_refusal() const;
	void end_of_header();
	bool mVersion11 = false;          // the last status line says HTTP/1.1
	// Counts and writes body bytes to the file; false when they were not taken (no file, none, too many).
	bool take_body(const char* data, size_t size);
	bool body_goes_out() const { return mDestFile || mSinkBegun; }
	void write_body(const char* data, size_t size);
	bool count_body(size_t size);
	void take_received(size_t size);
	// The file would have more than the request allows: the download fails.
	bool exceeds_max_size(long long body_bytes);
	void close_file();
};

class http_class {
public:
	std::string ProxyHost;     // empty: no proxy
	std::string ProxyPort_str; // kept for the preference file only
	int ProxyPort_int = 0;     // 0: no proxy
	std::string ca_file;       // a private authority (the preference); --ca-file=FILE stands in for it
	int min_rate = 1000;       // bytes a second a download must keep up over each window; 0: no minimum
	int rate_window = 30;      // seconds
	int limit_rate = 0;        // kilobytes a second for all downloads together; 0: no limit (--limit-rate)
	down_class* down[http_slots] = {};
	// The connection each slot's last download left open, kept for its next request to the same
	// server: one connection a stream, not one a file, spares a handshake per file.
	tcp_socket_class* idle[http_slots] = {};
	std::string idle_key[http_slots];
	std::string why_failed[http_slots]; // why the last download of each slot failed, in words for a message
	int local_error[http_slots] = {};   // the error number when that failure was this machine's (writing its file)
	// The seconds a server asked to be left alone (a 429 or 503 answer's Retry-After), 0 when it did not.
	int retry_after[http_slots] = {};
	int failed_status[http_slots] = {}; // the status of the answer a failed download got; 0 when none came
	std::string refused_certificate[http_slots]; // why the server's certificate was refused; empty when it was not

	// Advances slot `o` (0 to 5), creating its download on the first call for a free slot.
	// `server` is "host" or "host:port" (port 80 by default), `file` the absolute request path.
	// Running (or nothing in the slot), complete with a 2xx answer, or failed; once complete or failed
	// the slot is free again and the destination file closed.
	// With `resume`, the request asks for the rest of a file whose first `resume.offset` bytes are there.
	// A file that would grow past `max_size` bytes (0: no limit) fails at once. With `sink`, the body goes
	// there and `rel_path` only names it.
	download_result net_check(int o, std::string server, std::string file, const std::string& rel_path,
	              const http_resume_struct& resume = {}, long long max_size = 0, body_sink_class* sink = nullptr);
	// Ends the download in slot `o`, if any, as a failure would (its destination file is closed, not
	// removed). Returns the destination's path, empty when the slot was free.
	std::string cancel(int o);
	// Waits up to `ms` milliseconds until a busy slot's connection has something for net_check; at once
	// when no slot is busy. A caller with nothing else to do leaves the processor to other work so.
	void wait_for_network(int ms);
	long limit_bytes() const;  // the bandwidth limit in bytes a second, 0 for none
	int busy_slots() const;

private:
	void free_slot(int o);
	void keep_connection(int o);
	// The slot's kept connection when it goes to `key` and is still open; else it is closed.
	tcp_socket_class* take_connection(int o, const std::string& key);
	// Creates the download of the request's target from its server ("[https://]host[:port]") in slot `o`.
	void start(int o, const http_request_struct& request, const std::string& rel_path, body_sink_class* sink);
	// Replaces the download in slot `o` by one from where its redirect points; an empty text, else
	// why it is not followed (too many, another scheme, from HTTPS to plain HTTP).
	std::string follow_redirect(int o, const std::string& rel_path);
};

extern http_class http;
extern std::vector<std::string> proxy_exclusions; // host endings reached without the proxy

// Takes the transport's settings for this run from the command line over the preferences:
// --ca-file=FILE, --limit-rate=KB/s; and the proxies of the environment.
void read_transport_options();

// Requests for this host go through the proxy.
bool UseProxy(const char* inIP);
// Splits a server of the mirror list: "host", "host:port", "[IPv6 address]:port", each optionally
// after "http://", or after "https://" (then `secure` and port 443 when absent, else 80). False when
// the port is not one (1 to 65535) or a bracket is not closed.
bool split_server(const std::string& server, std::string& host, unsigned short& port, bool* secure = nullptr);
// The server as a request's Host field gives it: without its scheme.
std::string host_field(const std::string& server);
// The text without the blanks and tabs around it.
std::string trim_blanks(const std::string& text);
// The entries of a comma-separated list ("gzip, chunked"), each without the blanks around it.
std::vector<std::string> list_entries(const std::string& text);
