#include "support/alert_source.h"
#include "net/http.h"

#include <arpa/inet.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/tcp_socket.h"
#include "net/proxy.h"
#include "net/tls.h"
#include "runtime/cmdline.h"
#include "runtime/diag_log.h"
#include "runtime/frame_clock.h"
#include "support/nginx_fixture.h"
#include "support/sandbox.h"
#include "support/script_server.h"

namespace {

const int slot = 2; // the first slot of the install engine's streams

class http_test : public ::testing::Test {
protected:
	sandbox_class sb;

	void SetUp() override
	{
		diag_log_open(sb.path("Log.txt"));
		frame_clock.real_time = 0;
		http.ProxyHost.clear();
		http.ProxyPort_str.clear();
		http.ProxyPort_int = 0;
		proxy_exclusions.clear();
		tls_ca_file.clear();
		http.limit_rate = 0;
		http.min_rate = 0; // the minimum rate has tests of its own; elsewhere the clock jumps by whole windows
		http.rate_window = 30;
	}

	void TearDown() override
	{
		clear_slots();
		diag_log.close();
	}

	// Frees what a failed check left in the slots, and the connections they kept, so that neither
	// spills into the next case.
	static void clear_slots()
	{
		for (down_class*& d : http.down) {
			delete d;
			d = nullptr;
		}
		for (tcp_socket_class*& kept : http.idle) {
			delete kept;
			kept = nullptr;
		}
	}

	std::string log()
	{
		diag_log.flush();
		return sb.read("Log.txt");
	}

	// Calls net_check with the clock standing still until it gives a result or `stop` holds.
	int pump(int o, const std::string& server, const std::string& file, const std::string& rel,
	         const std::function<bool()>& stop = [] { return false; })
	{
		for (int tries = 0; tries < 20000; ++tries) {
			download_result r = http.net_check(o, server, file, rel);
			if (r != 0 || stop()) return r;
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
		return 0;
	}
};

// The request lines of every request a scripted server took in, joined by "|".
std::string request_lines(const std::string& requests)
{
	std::string lines;
	for (size_t at = requests.find("GET "); at != std::string::npos; at = requests.find("GET ", at + 1))
		lines += (lines.empty() ? "" : "|") + requests.substr(at, requests.find(" HTTP/1.1\r\n", at) - at);
	return lines;
}

std::string dump(const std::string& rel, const std::string& server, const std::string& file, int done, int complete,
                 int err, int stat, int os_err, const std::string& response)
{
	return "HTTP Error for " + rel + "\n   server     =" + server + "\n   file       =" + file +
	       "\n   IsDone     =" + std::to_string(done) + "\n   IsComplete =" + std::to_string(complete) +
	       "\n   IsErr      =" + std::to_string(err) + "\n   GetStat    =" + std::to_string(stat) +
	       "\n   GetOSErr   =" + std::to_string(os_err) + "\n   response   =" + response + "\n\n";
}

// Proxy variables for one test: the environment is read with them, and again without them after.
class proxy_environment {
public:
	explicit proxy_environment(const std::map<std::string, std::string>& values)
	{
		clear();
		for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
		read_proxy_environment();
	}
	~proxy_environment()
	{
		clear();
		read_proxy_environment();
	}
	proxy_environment(const proxy_environment&) = delete;
	proxy_environment& operator=(const proxy_environment&) = delete;

private:
	static void clear()
	{
		for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
	}
};

} // namespace

TEST(http_server, SplitsHostAndPort)
{
	struct {
		const char* server;
		bool ok;
		const char* host;
		int port;
		bool secure = false;
	} cases[] = {
		{"mirror.example.com", true, "mirror.example.com", 80},
		{"mirror.example.com:8080", true, "mirror.example.com", 8080},
		{"10.0.0.1:1", true, "10.0.0.1", 1},
		{"10.0.0.1:65535", true, "10.0.0.1", 65535},
		{"host:0", false, "host:0", 80},
		{"host:65536", false, "host:65536", 80},
		{"host:", false, "host:", 80},
		{"host:80a", false, "host:80a", 80},
		{"host:-1", false, "host:-1", 80},
		{"https://cdn.example.com", true, "cdn.example.com", 443, true},
		{"https://cdn.example.com:8443", true, "cdn.example.com", 8443, true},
		{"https://cdn.example.com:0", false, "cdn.example.com:0", 443, true},
		{"http://plain.example.com", true, "plain.example.com", 80},
		{"[::1]", true, "::1", 80},
		{"[::1]:8080", true, "::1", 8080},
		{"https://[2001:db8::5]:444", true, "2001:db8::5", 444, true},
		{"[::1", false, "[::1", 80},
		{"[::1]8080", false, "[::1]8080", 80},
		{"[::1]:", false, "[::1]:", 80},
		{"[::1]:70000", false, "[::1]:70000", 80},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.server);
		std::string host;
		unsigned short port = 0;
		bool secure = !c.secure;
		EXPECT_EQ(split_server(c.server, host, port, &secure), c.ok);
		EXPECT_EQ(host, c.host);
		EXPECT_EQ(port, c.port);
		EXPECT_EQ(secure, c.secure);
		EXPECT_EQ(host_field(c.server).find("://"), std::string::npos);
	}
}

TEST_F(http_test, ProxyIsUsedOnlyWithHostAndPortAndNotForExcludedHosts)
{
	EXPECT_FALSE(UseProxy("mirror.example.com"));
	http.ProxyHost = "proxy.example.com";
	EXPECT_FALSE(UseProxy("mirror.example.com")); // port 0: no proxy
	http.ProxyPort_int = 3128;
	EXPECT_TRUE(UseProxy("mirror.example.com"));
	http.ProxyHost.clear();
	EXPECT_FALSE(UseProxy("mirror.example.com"));
	http.ProxyHost = "proxy.example.com";
	proxy_exclusions = {".example.com"};
	EXPECT_FALSE(UseProxy("mirror.example.com"));
	EXPECT_TRUE(UseProxy("mirror.example.org"));
	proxy_exclusions = {"long.mirror.example.org"}; // longer than the host: never matches
	EXPECT_TRUE(UseProxy("mirror.example.org"));
}

// The request is sent byte for byte: spaces escaped, backslashes turned, fields in name order, the
// absolute form through a proxy, the Host field with the port when the entry has one.
TEST_F(http_test, RequestBytesDirectAndThroughAProxy)
{
	const std::string tail = "Connection: keep-alive\r\n%HOST%User-agent: Installer-IBM/a-25\r\n\r\n";
	struct {
		const char* name;
		bool proxy;
		std::string server; // "*" stands for the scripted server itself
		std::string exclude;
		std::string first_line, host;
	} cases[] = {
		{"direct", false, "*", "", "GET /a%20b/c%20d.zip HTTP/1.1\r\n", "*"},
		{"proxy", true, "mirror.invalid", "", "GET http://mirror.invalid/a%20b/c%20d.zip HTTP/1.1\r\n", "mirror.invalid"},
		{"proxy with port", true, "mirror.invalid:8080", "",
		 "GET http://mirror.invalid:8080/a%20b/c%20d.zip HTTP/1.1\r\n", "mirror.invalid:8080"},
		{"excluded from the proxy", true, "*", ".0.1", "GET /a%20b/c%20d.zip HTTP/1.1\r\n", "*"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		script_server srv({read_request(), send_bytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
		std::string server = c.server == "*" ? srv.server() : c.server;
		std::string host = c.host == "*" ? srv.server() : c.host;
		if (c.proxy) {
			http.ProxyHost = "127.0.0.1";
			http.ProxyPort_int = c.exclude.empty() ? srv.port : free_loopback_port(); // excluded: never asked
		}
		proxy_exclusions.clear();
		if (!c.exclude.empty()) proxy_exclusions.push_back(c.exclude);
		EXPECT_EQ(pump(slot, server, "\\a b\\c d.zip", sb.path("got.zip")), 1);
		std::string expected = tail;
		expected.replace(expected.find("%HOST%"), 6, "Host: " + host + "\r\n");
		EXPECT_EQ(srv.request(), c.first_line + expected);
		EXPECT_EQ(sb.read("got.zip"), "ok");
	}
}

TEST_F(http_test, PostRequestCarriesItsLengthAndBody)
{
	script_server srv({});
	down_class d("127.0.0.1", static_cast<unsigned short>(srv.port), "/form", true, {{"Host", "h"}, {"A-Field", "1"}},
	             "x=1 2", 5, nullptr);
	EXPECT_EQ(std::string(d.mOutBuf.begin(), d.mOutBuf.end()),
	          "POST /form HTTP/1.1\r\nA-Field: 1\r\nHost: h\r\nContent-Length: 5\r\n\r\nx=1 2");
	EXPECT_TRUE(d.mDestFileName.empty());
	EXPECT_EQ(d.mResponseNum, -1);
}

// Every byte of the path outside RFC 3986's unreserved set and the separator is percent-encoded: the
// bytes a server would take as the end of the path or an escape, the sub-delimiters, and the bytes of
// letters outside ASCII, which some servers refuse raw (Python's http.server answers 404).
TEST_F(http_test, EveryPathByteOutsideTheUnreservedSetIsPercentEncoded)
{
	script_server srv({});
	down_class d("127.0.0.1", static_cast<unsigned short>(srv.port), "/V 9/100% sure #1?+\xc3\xa9!$&'()*,;=:@-._~Az09.zip",
	             false, {}, nullptr, 0, nullptr);
	EXPECT_EQ(std::string(d.mOutBuf.begin(), d.mOutBuf.end()),
	          "GET /V%209/100%25%20sure%20%231%3F%2B%C3%A9%21%24%26%27%28%29%2A%2C%3B%3D%3A%40-._~Az09.zip HTTP/1.1\r\n\r\n");
}

// Connections that never carry an answer: each fails at once with the dump, and an unknown name
// also with the line that says what the name turned into.
TEST_F(http_test, FailuresBeforeAnyAnswerAreDumped)
{
	const std::string refused = "127.0.0.1:" + std::to_string(free_loopback_port());
	struct {
		const char* name;
		std::string server, proxy, translated, dump_tail;
	} cases[] = {
		{"refused", refused, "", "", "IsDone     =1\n   IsComplete =0\n   IsErr      =0\n   GetStat    =3\n   GetOSErr   =0\n   response   = (#-1)\n\n"},
		{"unknown host", "no-such-host.invalid", "",
		 "Translated server no-such-host.invalid to IP addy: 0.0.0.0 and port = 80\n",
		 "IsDone     =0\n   IsComplete =0\n   IsErr      =1\n   GetStat    =0\n   GetOSErr   =20011\n   response   = (#0)\n\n"},
		{"port out of range", "127.0.0.1:99999", "",
		 "Translated server 127.0.0.1:99999 to IP addy: 0.0.0.0 and port = 80\n",
		 "IsDone     =0\n   IsComplete =0\n   IsErr      =1\n   GetStat    =0\n   GetOSErr   =20011\n   response   = (#0)\n\n"},
		{"unknown proxy", "mirror.invalid:8080", "no-such-proxy.invalid",
		 "Translated server mirror.invalid to IP addy: 0.0.0.0 and port = 8080\n",
		 "IsDone     =0\n   IsComplete =0\n   IsErr      =1\n   GetStat    =0\n   GetOSErr   =20011\n   response   = (#0)\n\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		http.ProxyHost = c.proxy;
		http.ProxyPort_int = c.proxy.empty() ? 0 : 3128;
		size_t before = log().size();
		std::string rel = sb.path("x.zip");
		EXPECT_EQ(pump(slot, c.server, "/x.zip", rel), 2);
		EXPECT_EQ(http.down[slot], nullptr);
		EXPECT_EQ(log().substr(before), c.translated + "HTTP Error for " + rel + "\n   server     =" + c.server +
		                                     "\n   file       =/x.zip\n   " + c.dump_tail);
		EXPECT_FALSE(sb.exists("x.zip"));
	}
}

// Answers from the scripted server, each after the request has been read. Cases with `stall_when`
// end only by the 30-second rule once it holds, without a dump; the others end at once.
TEST_F(http_test, AnswersAsServersSendThem)
{
	const std::string ok_head = "HTTP/1.1 200 OK\r\n";
	const std::string chunked_head = ok_head + "Transfer-Encoding: chunked\r\n\r\n";
	auto padded = [&](size_t header_size) { // a complete header of exactly header_size bytes with a 2-byte body
		std::string fixed = ok_head + "Content-Length: 2\r\nX-Pad: \r\n\r\n";
		return ok_head + "Content-Length: 2\r\nX-Pad: " + std::string(header_size - fixed.size(), 'p') + "\r\n\r\nok";
	};
	// A case with a gate in its script waits until the client has taken in what came before it.
	auto interim_in = [](const down_class& d) { return d.mResponseNum == 100; };
	auto body_begun = [](const down_class& d) { return d.mReceivedPayload > 0; };
	auto header_in = [](const down_class& d) { return d.mGotWholeHeader; };
	auto request_sent = [](const down_class& d) { return d.mResponseNum == -1 && d.mOutBuf.empty(); };
	struct {
		const char* name;
		std::vector<script_step> steps;
		int result;
		int os_err;                        // in the dump, for failures that are dumped
		std::optional<std::string> file;   // the destination's content, or no file
		std::function<bool(const down_class&)> gate_when = nullptr;
		std::function<bool(const down_class&)> stall_when = nullptr;
	} cases[] = {
		{"interim 100 and the answer in one receive", {send_bytes("HTTP/1.1 100 Continue\r\n\r\n" + ok_head + "Content-Length: 5\r\n\r\nhello")}, 1, 0, "hello"},
		{"interim 100, then the answer", {send_bytes("HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\n"), wait_gate(), send_bytes(ok_head + "Content-Length: 5\r\n\r\nhello")}, 1, 0, "hello", interim_in},
		{"an interim answer's length is not the final one's", {send_bytes("HTTP/1.1 103 Early Hints\r\nContent-Length: 2\r\n\r\n" + ok_head + "\r\nhello"), end_connection()}, 1, 0, "hello"},
		{"one-letter reason phrase", {send_bytes("HTTP/1.1 200 K\r\nContent-Length: 5\r\n\r\nhello")}, 1, 0, "hello"},
		{"status line without a reason", {send_bytes("HTTP/1.1 200\r\nContent-Length: 5\r\n\r\nhello")}, 1, 0, "hello"},
		{"status line with an empty reason", {send_bytes("HTTP/1.1 200 \r\nContent-Length: 5\r\n\r\nhello")}, 1, 0, "hello"},
		{"length in lower case", {send_bytes(ok_head + "content-length: 5\r\n\r\nhello")}, 1, 0, "hello"},
		{"length without a blank after the colon", {send_bytes(ok_head + "Content-Length:5\r\n\r\nhello")}, 1, 0, "hello"},
		{"blanks and tabs around the length", {send_bytes(ok_head + "CONTENT-LENGTH: \t 5 \t\r\n\r\nhello")}, 1, 0, "hello"},
		{"line ends without CR", {send_bytes("HTTP/1.1 200 OK\nContent-Length: 5\n\nhello")}, 1, 0, "hello"},
		{"empty body", {send_bytes(ok_head + "Content-Length: 0\r\n\r\n")}, 1, 0, ""},
		{"first of two lengths wins", {send_bytes(ok_head + "Content-Length: 2\r\nContent-Length: 9\r\n\r\nok")}, 1, 0, "ok"},
		{"no length: the body ends with the close", {send_bytes(ok_head + "\r\nhello"), end_connection()}, 1, 0, "hello"},
		{"HTTP/1.0 without length", {send_bytes("HTTP/1.0 200 OK\r\nServer: old\r\n\r\nhello"), wait_gate(), send_bytes(" world"), end_connection()}, 1, 0, "hello world", body_begun},
		{"chunked, the connection held open", {send_bytes(chunked_head + "5\r\nhello\r\n6;name=value\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n")}, 1, 0, "hello world"},
		{"chunked in other letters, beside a length", {send_bytes(ok_head + "transfer-encoding: gzip, Chunked\r\nContent-Length: 3\r\n\nA\n0123456789\n0\n\n")}, 1, 0, "0123456789"},
		{"a chunk split across receives", {send_bytes(chunked_head + "5\r\nhe"), wait_gate(), send_bytes("llo\r\n0\r\n\r\n")}, 1, 0, "hello", body_begun},
		{"a size line split across receives", {send_bytes(chunked_head + "5\r"), wait_gate(), send_bytes("\nhello\r\n0\r\n\r\n")}, 1, 0, "hello", header_in},
		{"chunked cut by the close", {send_bytes(chunked_head + "5\r\nhel"), end_connection()}, 2, 0, "hel"},
		{"chunk size that is no number", {send_bytes(chunked_head + "zz\r\nhello\r\n0\r\n\r\n")}, 2, EBADMSG, ""},
		{"chunk data longer than its size", {send_bytes(chunked_head + "2\r\nhello\r\n0\r\n\r\n")}, 2, EBADMSG, "he"},
		{"header of exactly 64 KiB", {send_bytes(padded(65536))}, 1, 0, "ok"},
		{"header one byte over 64 KiB", {send_bytes(padded(65537))}, 2, EMSGSIZE, std::nullopt},
		{"endless header lines", {send_bytes(ok_head + [] { std::string s; for (int i = 0; i < 5000; ++i) s += "X-Filler: 0123456789\r\n"; return s; }())}, 2, EMSGSIZE, std::nullopt},
		{"header line without an end", {send_bytes(ok_head + "X-Long: " + std::string(70000, 'a'))}, 2, EMSGSIZE, std::nullopt},
		{"negative length", {send_bytes(ok_head + "Content-Length: -5\r\n\r\nhello")}, 2, EBADMSG, std::nullopt},
		{"overflowing length", {send_bytes(ok_head + "Content-Length: 4294967301\r\n\r\nhello")}, 2, EBADMSG, std::nullopt},
		{"length that is no number", {send_bytes(ok_head + "Content-Length: five\r\n\r\nhello")}, 2, EBADMSG, std::nullopt},
		{"more body than announced", {send_bytes(ok_head + "Content-Length: 3\r\n\r\nabcdef")}, 2, EBADMSG, "abcdef"},
		{"reset after the header", {send_bytes(ok_head + "Content-Length: 9\r\n\r\nabc"), wait_gate(), reset_connection()}, 2, 0, "abc", body_begun},
		{"reset of a body without length", {send_bytes(ok_head + "\r\nabc"), wait_gate(), reset_connection()}, 2, 0, "abc", body_begun},
		{"server closes early", {send_bytes(ok_head + "Content-Length: 100\r\n\r\nabc"), end_connection()}, 2, 0, "abc"},
		{"server closes before answering", {end_connection()}, 2, 0, std::nullopt},
		{"server closes within the header", {send_bytes(ok_head + "Content-Le"), end_connection()}, 2, 0, std::nullopt},
		{"status that is no number, then the close", {send_bytes("HTTP/1.1 2x0 OK\r\nContent-Length: 5\r\n\r\nhello"), end_connection()}, 2, 0, std::nullopt},
		{"silence after part of the body", {send_bytes(ok_head + "Content-Length: 9\r\n\r\nabc")}, 2, 0, "abc", nullptr, body_begun},
		{"no answer on an open connection", {}, 2, 0, std::nullopt, nullptr, request_sent},
	};
	int n = 0;
	for (auto& c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<script_step> steps{read_request()};
		steps.insert(steps.end(), c.steps.begin(), c.steps.end());
		script_server srv(steps);
		std::string rel = sb.path("case" + std::to_string(++n) + ".zip");
		frame_clock.real_time = 0;
		size_t before = log().size();

		int r;
		if (c.gate_when) {
			r = pump(slot, srv.server(), "/f.zip", rel, [&] { return c.gate_when(*http.down[slot]); });
			ASSERT_EQ(r, 0);
			srv.open_gate();
		}
		if (c.stall_when) {
			r = pump(slot, srv.server(), "/f.zip", rel, [&] { return c.stall_when(*http.down[slot]); });
			ASSERT_EQ(r, 0);
			frame_clock.real_time = 30;
			EXPECT_EQ(http.net_check(slot, srv.server(), "/f.zip", rel), 0);
			frame_clock.real_time = 30.5f;
		}
		r = pump(slot, srv.server(), "/f.zip", rel);
		EXPECT_EQ(r, c.result);
		EXPECT_EQ(http.down[slot], nullptr);
		clear_slots();
		std::string logged = log().substr(before);
		if (c.result == 2 && !c.stall_when) {
			EXPECT_NE(logged.find("   GetOSErr   =" + std::to_string(c.os_err) + "\n"), std::string::npos) << logged;
		} else {
			EXPECT_EQ(logged, "");
		}
		std::string name = rel.substr(sb.root.size());
		EXPECT_EQ(sb.exists(name), c.file.has_value());
		EXPECT_EQ(sb.read(name), c.file.value_or(""));
	}
}

// The header arrives in pieces: the status line, half a field name, the rest of the length and half
// the body, the other half.
TEST_F(http_test, HeaderAndBodySplitAcrossReceives)
{
	script_server srv({read_request(), send_bytes("HTTP/1.1 200 Fine Thanks\r\nContent-Len"), wait_gate(),
	                   send_bytes("gth: 10\r\n\r\n01234"), wait_gate(), send_bytes("56789")});
	std::string rel = sb.path("split.zip");
	auto d = [] { return http.down[slot]; };
	ASSERT_EQ(pump(slot, srv.server(), "/split.zip", rel, [&] { return d()->mResponseNum == 200; }), 0);
	EXPECT_EQ(d()->GetResponseName(), "Fine Thanks");
	EXPECT_EQ(std::string(d()->mInBuf.begin(), d()->mInBuf.end()), "Content-Len");
	EXPECT_EQ(d()->GetStat(), 6);
	srv.open_gate();
	ASSERT_EQ(pump(slot, srv.server(), "/split.zip", rel, [&] { return d()->mReceivedPayload == 5; }), 0);
	EXPECT_EQ(d()->mIncomingLength, 10);
	EXPECT_EQ(d()->GetStat(), 5);
	srv.open_gate();
	EXPECT_EQ(pump(slot, srv.server(), "/split.zip", rel), 1);
	EXPECT_EQ(sb.read("split.zip"), "0123456789");
}

// An answer larger than the file may be fails at once, whether its length is announced or it keeps
// coming: a lying server cannot fill the disk.
TEST_F(http_test, AnAnswerPastTheFilesMostBytesFails)
{
	const std::string body(3000, 'x');
	struct {
		const char* name;
		std::string head;
	} cases[] = {
		{"announced", "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n"},
		{"unannounced", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		script_server srv({read_request(), send_bytes(c.head + body)});
		std::string rel = sb.path("big.zip");
		// On a quick loopback the first call may already see the whole answer.
		int r = http.net_check(slot, srv.server(), "/big.zip", rel, {}, 1000);
		EXPECT_EQ(r ? r : pump(slot, srv.server(), "/big.zip", rel), 2);
		EXPECT_EQ(http.why_failed[slot], "the answer is larger than the 1000 bytes the file may have");
		EXPECT_LE(sb.read("big.zip").size(), 1000u);
		clear_slots();
	}
}

// The 30-second rule counts from the creation of the slot until the header is in, then from the last
// body bytes; the clock is moved by hand.
TEST_F(http_test, StalledTransferEndsAfterThirtySecondsWithoutData)
{
	script_server srv({read_request(), wait_gate(), send_bytes("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc")});
	std::string rel = sb.path("stall.zip");
	frame_clock.real_time = 100;
	ASSERT_EQ(pump(slot, srv.server(), "/stall.zip", rel, [&] { return srv.steps_done() == 1; }), 0);
	frame_clock.real_time = 129.9f;
	EXPECT_EQ(http.net_check(slot, srv.server(), "/stall.zip", rel), 0);
	srv.open_gate();
	ASSERT_EQ(pump(slot, srv.server(), "/stall.zip", rel, [] { return http.down[slot]->mReceivedPayload == 3; }), 0);
	frame_clock.real_time = 159.5f; // more than 30 s after creation, less after the body bytes
	EXPECT_EQ(http.net_check(slot, srv.server(), "/stall.zip", rel), 0);
	frame_clock.real_time = 160.5f;
	EXPECT_EQ(http.net_check(slot, srv.server(), "/stall.zip", rel), 2);
	EXPECT_EQ(http.down[slot], nullptr);
	EXPECT_EQ(sb.read("stall.zip"), "abc");
	EXPECT_EQ(log(), "");
}

// A server that keeps every byte coming but too few of them: each window of `rate_window` seconds
// must bring `min_rate` bytes a second, else the download fails with a line in the log, while a byte
// now and then keeps the 30-second rule from ending it.
TEST_F(http_test, DrippingServerFailsUnderTheMinimumRate)
{
	http.min_rate = 1000;
	http.rate_window = 10;
	const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 40000\r\n\r\n";
	struct {
		const char* name;
		size_t first_window; // body bytes that come in the first window
		int at_first_end;    // net_check's result once the first window has passed
	} cases[] = {
		{"too little in the window", 9000, 2},
		{"enough in the window", 11000, 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		script_server srv({read_request(), send_bytes(head + std::string(c.first_window, 'a')), wait_gate(), send_bytes("b")});
		std::string rel = sb.path("drip.zip");
		frame_clock.real_time = 0;
		size_t before = log().size();
		auto got = [&](size_t n) { return [&, n] { return http.down[slot]->mReceivedPayload == static_cast<int>(n); }; };
		ASSERT_EQ(pump(slot, srv.server(), "/drip.zip", rel, got(c.first_window)), 0);
		frame_clock.real_time = 9;
		srv.open_gate();
		ASSERT_EQ(pump(slot, srv.server(), "/drip.zip", rel, got(c.first_window + 1)), 0);
		frame_clock.real_time = 10.5f;
		EXPECT_EQ(http.net_check(slot, srv.server(), "/drip.zip", rel), c.at_first_end);
		if (c.at_first_end == 0) {
			frame_clock.real_time = 21; // the next window brings nothing
			EXPECT_EQ(http.net_check(slot, srv.server(), "/drip.zip", rel), 2);
		}
		EXPECT_EQ(http.down[slot], nullptr);
		EXPECT_EQ(log().substr(before),
		          "Download of /drip.zip from " + srv.server() + " dropped: under 1000 bytes a second for 10 seconds.\n");
		clear_slots();
	}
}

TEST_F(http_test, UnwritableDestinationFailsWithItsErrorNumber)
{
	script_server srv({read_request(), send_bytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
	EXPECT_EQ(pump(slot, srv.server(), "/x.zip", sb.path("no/such/folder/x.zip")), 2);
	EXPECT_NE(log().find("   IsErr      =1\n   GetStat    =5\n   GetOSErr   =" + std::to_string(ENOENT) + "\n   response   =OK (#200)\n"),
	          std::string::npos)
	    << log();
}

// A server named by its IPv6 address in brackets is reached over IPv6, the Host field keeping the
// brackets; a host name is looked up off the caller's thread, so the download starts without a socket.
TEST_F(http_test, IPv6AddressesAndNamesLookedUpAside)
{
	const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
	script_server six({read_request(), send_bytes(ok)}, true);
	EXPECT_EQ(pump(slot, six.server(), "/six.zip", sb.path("six.zip")), 1);
	EXPECT_EQ(sb.read("six.zip"), "ok");
	EXPECT_NE(six.request().find("\r\nHost: " + six.server() + "\r\n"), std::string::npos) << six.request();

	script_server four({read_request(), send_bytes(ok)});
	std::string named = "localhost:" + std::to_string(four.port);
	EXPECT_EQ(http.net_check(slot, named, "/named.zip", sb.path("named.zip")), 0);
	ASSERT_NE(http.down[slot], nullptr);
	EXPECT_FALSE(http.down[slot]->IsErr()); // looking the name up, connecting or already asking, never failed
	EXPECT_EQ(pump(slot, named, "/named.zip", sb.path("named.zip")), 1);
	EXPECT_EQ(sb.read("named.zip"), "ok");
}

// Runs `body` in a child process that sees `hosts` as /etc/hosts and `resolv` as /etc/resolv.conf, the
// machine's own files untouched. The body's text is empty when it passed, else what failed. Skips
// where the system lets no process have files of its own.
static void with_own_names(const sandbox_class& sb, const std::string& hosts, const std::string& resolv,
                    const std::function<std::string()>& body)
{
	if (system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace for the name files";
	sb.write("hosts", hosts);
	sb.write("resolv.conf", resolv);
	int out[2];
	ASSERT_EQ(pipe(out), 0);
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		close(out[0]);
		std::string said = "cannot have name files of its own";
		if (unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
		    mount(sb.path("hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0 &&
		    mount(sb.path("resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0)
			said = body();
		(void)!write(out[1], said.data(), said.size());
		_exit(said.empty() ? 0 : 1);
	}
	close(out[1]);
	std::string said;
	char buf[512];
	for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
	close(out[0]);
	int status = 0;
	waitpid(child, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
}

// A name with an IPv6 and an IPv4 address where only the IPv4 one answers: the download goes on to
// the next address after the first is refused.
TEST_F(http_test, NextAddressAfterARefusedOne)
{
	const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
	with_own_names(sb, "::1 two.velmora.test\n127.0.0.1 two.velmora.test\n", "", [&]() -> std::string {
		script_server four({read_request(), send_bytes(ok)});
		std::string named = "two.velmora.test:" + std::to_string(four.port);
		lookup_class lookup("two.velmora.test", four.port, 0);
		while (lookup.poll(0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
		if (lookup.addresses.size() != 2 || lookup.addresses[0].is_ipv4())
			return "the name's first address is not the IPv6 one";
		if (pump(slot, named, "/two.zip", sb.path("two.zip")) != 1 || sb.read("two.zip") != "ok") return "not fetched";
		return request_lines(four.request()) == "GET /two.zip" ? "" : "asked " + four.request();
	});
}

// A name server that takes the question and never answers holds up no call: each returns at once
// while the lookup runs aside, and the download fails once its time limit has passed.
TEST_F(http_test, SilentNameServerHoldsNothingUp)
{
	with_own_names(sb, "127.0.0.1 localhost\n", "nameserver 127.0.0.153\noptions timeout:30 attempts:1\n",
	               [&]() -> std::string {
		int dns = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); // takes every question, answers none
		sockaddr_in at{};
		at.sin_family = AF_INET;
		at.sin_port = htons(53);
		at.sin_addr.s_addr = inet_addr("127.0.0.153");
		if (dns < 0 || bind(dns, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return "no name server to be had";
		auto start = std::chrono::steady_clock::now();
		for (float now = 0; now < lookup_seconds; now += 0.5f) {
			frame_clock.real_time = now;
			if (http.net_check(slot, "silent.velmora.test", "/f.zip", sb.path("f.zip")) != 0) return "ended early";
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) return "calls waited for the name server";
		frame_clock.real_time = lookup_seconds + 0.5f;
		if (http.net_check(slot, "silent.velmora.test", "/f.zip", sb.path("f.zip")) != 2) return "did not fail";
		return http.why_failed[slot] == "the name cannot be looked up" ? "" : "failed for " + http.why_failed[slot];
	});
}

// Redirect chains from scripted servers: "%B%" in an answer stands for the second server. Each answer
// of a server comes on a connection of its own.
TEST_F(http_test, RedirectsAreFollowedUpToFiveTimes)
{
	auto moved = [](const std::string& status, const std::string& location) {
		return "HTTP/1.1 " + status + "\r\nLocation: " + location + "\r\nContent-Length: 5\r\n\r\nmoved";
	};
	const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
	std::vector<std::string> six;
	for (int i = 1; i <= 6; ++i) six.push_back(moved("302 Found", "/" + std::to_string(i)));
	std::vector<std::string> five(six.begin(), six.end() - 1);
	five.push_back(ok);
	struct {
		const char* name;
		std::vector<std::string> first, second; // the answers of each server
		int result;
		std::optional<std::string> file;
		std::string first_gets, second_gets = "";
		std::string logged = ""; // for a redirect that is not followed
	} cases[] = {
		{"302 to another server", {moved("302 Found", "http://%B%/real.zip")}, {ok}, 1, "hello", "GET /dir/f.zip", "GET /real.zip"},
		{"301 to a relative target with a query", {moved("301 Moved Permanently", "sub/b%20c.zip?sig=1%2F2#part"), ok}, {}, 1, "hello",
		 "GET /dir/f.zip|GET /dir/sub/b%20c.zip?sig=1%2F2"},
		{"307 and 308 to paths", {moved("307 Temporary Redirect", "/x.zip"), moved("308 Permanent Redirect", "/y z.zip"), ok}, {}, 1, "hello",
		 "GET /dir/f.zip|GET /x.zip|GET /y%20z.zip"},
		{"303 without scheme, written as servers write it", {"HTTP/1.1 303\nlocation:  //%B%/z.zip \n\n"}, {ok}, 1, "hello", "GET /dir/f.zip", "GET /z.zip"},
		{"five redirects", five, {}, 1, "hello", "GET /dir/f.zip|GET /1|GET /2|GET /3|GET /4|GET /5"},
		{"six redirects", six, {}, 2, std::nullopt, "GET /dir/f.zip|GET /1|GET /2|GET /3|GET /4|GET /5", "",
		 "Too many redirects from %A%/5: the last one was to /6.\n"},
		{"another scheme", {moved("302 Found", "ftp://%B%/f.zip")}, {}, 2, std::nullopt, "GET /dir/f.zip", "",
		 "The redirect from %A%/dir/f.zip to ftp://%B%/f.zip cannot be followed.\n"},
		{"a redirect without a Location", {"HTTP/1.1 302 Found\r\nContent-Length: 5\r\n\r\nmoved"}, {}, 2, "moved", "GET /dir/f.zip"},
		{"300 is not followed", {moved("300 Multiple Choices", "/x.zip")}, {}, 2, "moved", "GET /dir/f.zip"},
	};
	int n = 0;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto scripts = [](const std::vector<std::string>& answers, const std::string& other) {
			std::vector<std::vector<script_step>> all;
			for (std::string answer : answers) {
				if (size_t at = answer.find("%B%"); at != std::string::npos) answer.replace(at, 3, other);
				all.push_back({read_request(), send_bytes(answer)});
			}
			return all;
		};
		script_server second(script_server::per_connection{}, scripts(c.second, ""));
		script_server first(script_server::per_connection{}, scripts(c.first, second.server()));
		std::string rel = sb.path("redirected" + std::to_string(++n) + ".zip");
		size_t before = log().size();
		EXPECT_EQ(pump(slot, first.server(), "/dir/f.zip", rel), c.result);
		EXPECT_EQ(http.down[slot], nullptr);
		EXPECT_EQ(request_lines(first.request()), c.first_gets);
		EXPECT_EQ(request_lines(second.request()), c.second_gets);
		if (!c.second.empty()) {
			EXPECT_NE(second.request().find("\r\nHost: " + second.server() + "\r\n"), std::string::npos);
		}
		std::string logged = c.logged;
		for (auto [mark, value] : {std::pair{"%A%", first.server()}, std::pair{"%B%", second.server()}})
			if (size_t at = logged.find(mark); at != std::string::npos) logged.replace(at, 3, value);
		EXPECT_EQ(log().substr(before, logged.size()), logged);
		std::string name = rel.substr(sb.root.size());
		EXPECT_EQ(sb.exists(name), c.file.has_value());
		EXPECT_EQ(sb.read(name), c.file.value_or(""));
	}
}

// The next file of a stream goes to its own server again, whatever the last one was redirected to.
TEST_F(http_test, ARedirectHoldsForItsFileOnly)
{
	const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
	script_server second({read_request(), send_bytes(ok)});
	script_server first(script_server::per_connection{},
	                    {{read_request(), send_bytes("HTTP/1.1 302 Found\r\nLocation: http://" + second.server() + "/a.zip\r\n\r\n")},
	                     {read_request(), send_bytes(ok)}});
	EXPECT_EQ(pump(slot, first.server(), "/a.zip", sb.path("a.zip")), 1);
	EXPECT_EQ(pump(slot, first.server(), "/b.zip", sb.path("b.zip")), 1);
	EXPECT_EQ(request_lines(first.request()), "GET /a.zip|GET /b.zip");
	EXPECT_EQ(request_lines(second.request()), "GET /a.zip");
}

// Which whole answers leave their connection for the slot's next request: those of HTTP/1.1 framed by
// a length or by chunks, unless the server says it closes.
TEST_F(http_test, OnlyAnswersThatMayGoOnKeepTheirConnection)
{
	struct {
		const char* name;
		std::string answer;
		bool kept;
	} cases[] = {
		{"a length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true},
		{"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", true},
		{"the server closes", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false},
		{"close among other tokens", "HTTP/1.1 200 OK\r\nconnection: Keep-Alive , CLOSE\r\nContent-Length: 2\r\n\r\nok", false},
		{"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		script_server srv({read_request(), send_bytes(c.answer)});
		EXPECT_EQ(pump(slot, srv.server(), "/f.zip", sb.path("f.zip")), 1);
		EXPECT_EQ(sb.read("f.zip"), "ok");
		EXPECT_EQ(http.idle[slot] != nullptr, c.kept);
		clear_slots();
	}
}

// A kept connection that the server closes as the next request comes: the request goes again on a new
// connection, and nothing has failed.
TEST_F(http_test, AKeptConnectionClosedMeanwhileIsReplaced)
{
	const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
	script_server srv(script_server::per_connection{},
	                  {{read_request(), send_bytes(ok), read_request(), end_connection()}, {read_request(), send_bytes(ok)}});
	EXPECT_EQ(pump(slot, srv.server(), "/a.zip", sb.path("a.zip")), 1);
	EXPECT_EQ(pump(slot, srv.server(), "/b.zip", sb.path("b.zip")), 1);
	EXPECT_EQ(sb.read("b.zip"), "ok");
	EXPECT_EQ(request_lines(srv.request()), "GET /a.zip|GET /b.zip|GET /b.zip");
	EXPECT_EQ(log(), "");
}

class nginx_test : public http_test {
protected:
	static void SetUpTestSuite()
	{
		web = new nginx_fixture(true, true,
		                        "location = /moved.zip { return 301 /secure.zip; } "
		                        "location = /to-plain.zip { return 302 http://127.0.0.1:1/secure.zip; }");
	}
	static void TearDownTestSuite()
	{
		delete web;
		web = nullptr;
	}
	static nginx_fixture* web;
};
nginx_fixture* nginx_test::web = nullptr;

TEST_F(nginx_test, FileIsStreamedToItsDestination)
{
	std::string body = test_bytes(300000, 1);
	web->put("Velmora 9/Aircraft/a plane.zip", body);
	std::string rel = sb.path("a plane.zip");
	EXPECT_EQ(pump(slot, web->server(), "/Velmora 9/Aircraft/a plane.zip", rel), 1);
	EXPECT_EQ(http.down[slot], nullptr);
	EXPECT_TRUE(sb.read("a plane.zip") == body);
	EXPECT_NE(web->access_log().find("\"GET /Velmora%209/Aircraft/a%20plane.zip HTTP/1.1\" 200 300000 \"-\" \"Installer-IBM/a-25\""),
	          std::string::npos)
	    << web->access_log();
	EXPECT_EQ(log(), "");
}

TEST_F(nginx_test, FourSlotsRunSideBySidePlainAndOverTLS)
{
	tls_ca_file = web->ca_file;
	for (const std::string& server : {web->server(), web->tls_server()}) {
		SCOPED_TRACE(server);
		std::vector<std::string> bodies;
		for (int k = 0; k < 4; ++k) {
			bodies.push_back(test_bytes(200000 + 1000 * k, 10 + k + static_cast<unsigned>(server.size())));
			web->put("f" + std::to_string(k) + ".zip", bodies.back());
		}
		int results[4] = {};
		for (int tries = 0; tries < 20000; ++tries) {
			bool all = true;
			for (int k = 0; k < 4; ++k) {
				if (results[k] == 0) {
					std::string name = "f" + std::to_string(k) + ".zip";
					results[k] = http.net_check(first_stream_slot + k, server, "/" + name, sb.path(name));
				}
				all &= results[k] != 0;
			}
			if (all) break;
			http.wait_for_network(1);
		}
		for (int k = 0; k < 4; ++k) {
			SCOPED_TRACE(k);
			EXPECT_EQ(results[k], 1);
			EXPECT_TRUE(sb.read("f" + std::to_string(k) + ".zip") == bodies[k]);
		}
	}
}

// The connection's number and its TLS session's reuse ("r" or ".") for the request of `path`.
static std::string connection_of(const std::string& log, const std::string& path)
{
	size_t at = log.find("\"GET " + path + " HTTP/1.1\"");
	if (at == std::string::npos) return "none";
	std::string line = log.substr(at, log.find('\n', at) - at);
	size_t reused = line.rfind(' ');
	return line.substr(line.rfind(' ', reused - 1) + 1);
}

// The files of a slot follow each other on one connection. Once it has ended, a new connection over
// TLS resumes its session instead of a full handshake.
TEST_F(nginx_test, AStreamKeepsItsConnectionAndResumesTheSession)
{
	tls_ca_file = web->ca_file;
	for (const std::string& server : {web->server(), web->tls_server()}) {
		SCOPED_TRACE(server);
		std::string name = server == web->server() ? "plain" : "secure";
		for (int i = 1; i <= 4; ++i) web->put(name + std::to_string(i) + ".zip", test_bytes(50000, i));
		for (int i = 1; i <= 3; ++i) EXPECT_EQ(pump(slot, server, "/" + name + std::to_string(i) + ".zip", sb.path("f.zip")), 1);
		clear_slots(); // the kept connection ends, as at the end of a run
		EXPECT_EQ(pump(slot + 1, server, "/" + name + "4.zip", sb.path("f.zip")), 1);
		std::string log = web->access_log();
		std::string first = connection_of(log, "/" + name + "1.zip");
		EXPECT_EQ(connection_of(log, "/" + name + "2.zip"), first) << log;
		EXPECT_EQ(connection_of(log, "/" + name + "3.zip"), first) << log;
		std::string other = connection_of(log, "/" + name + "4.zip");
		EXPECT_NE(other, first) << log;
		if (name == "secure") {
			EXPECT_EQ(other.back(), 'r') << log;
		}
	}
}

// Over TLS the file arrives whole once the test authority is added. Without it, for an address the
// certificate does not name, against a port that speaks no TLS or with an authority file that cannot
// be read, the download fails with a line that says why.
TEST_F(nginx_test, SecureDownloadsCheckTheCertificate)
{
	std::string body = test_bytes(3000000, 5);
	web->put("secure.zip", body);
	std::string tls_port = std::to_string(web->tls_port);
	struct {
		const char* name;
		std::string server, ca_file;
		int result;
		std::string logged; // the start of the log's first line
		std::string said;   // why the download failed, as a message gives it
	} cases[] = {
		{"trusted", web->tls_server(), web->ca_file, 1, "", ""},
		{"authority unknown", web->tls_server(), "", 2,
		 "Secure connection to localhost failed in the handshake: certificate not trusted: unable to get local issuer certificate\n",
		 "the server's certificate is refused: its certificate authority is unknown"},
		{"address not in the certificate", "https://127.0.0.1:" + tls_port, web->ca_file, 2,
		 "Secure connection to 127.0.0.1 failed in the handshake: certificate not trusted: IP address mismatch\n",
		 "the server's certificate is refused: it is made out to another host name"},
		{"no TLS on the port", "https://localhost:" + std::to_string(web->port), web->ca_file, 2,
		 "Secure connection to localhost failed in the handshake: ", strerror(EPROTO)},
		{"unreadable authority file", web->tls_server(), sb.path("none.pem"), 2,
		 "The certificate authority file " + sb.path("none.pem") +
		     " could not be read.\nSecure connection to localhost failed before the handshake: the certificate authorities could not be set up\n",
		 strerror(EPROTO)},
	};
	int n = 0;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		tls_ca_file = c.ca_file;
		size_t before = log().size();
		// Each case asks for a path of its own: a failure is dumped once for each server and path.
		std::string path = n++ ? "/secure" + std::to_string(n) + ".zip" : "/secure.zip";
		EXPECT_EQ(pump(slot, c.server, path, sb.path("secure.zip")), c.result);
		EXPECT_EQ(http.down[slot], nullptr);
		EXPECT_EQ(log().substr(before, c.logged.size()), c.logged);
		if (c.result == 1) {
			EXPECT_TRUE(sb.read("secure.zip") == body);
		} else {
			EXPECT_EQ(http.why_failed[slot], c.said);
			const std::string refused = "the server's certificate is refused: ";
			EXPECT_EQ(http.refused_certificate[slot], c.said.starts_with(refused) ? c.said.substr(refused.size()) : "");
			EXPECT_NE(log().find("   GetOSErr   =" + std::to_string(EPROTO) + "\n", before), std::string::npos) << log();
		}
	}
	EXPECT_NE(web->access_log().find("\"GET /secure.zip HTTP/1.1\" 200 3000000"), std::string::npos);
}

TEST_F(nginx_test, NotFoundKeepsTheErrorPageAndDumps)
{
	std::string rel = sb.path("missing.zip");
	std::string page = "<html><body>" + std::string(274, '-') + "</body></html>"; // 300 bytes
	web->put("404.html", page);
	EXPECT_EQ(pump(slot, web->server(), "/missing.zip", rel), 2);
	EXPECT_EQ(sb.read("missing.zip"), page);
	EXPECT_EQ(log(), dump(rel, web->server(), "/missing.zip", 1, 1, 0, 3, 0, "Not Found (#404)"));
}

TEST_F(nginx_test, ThroughAForwardProxy)
{
	std::string body = test_bytes(100000, 7);
	web->put("proxied.zip", body);
	http.ProxyHost = "127.0.0.1";
	http.ProxyPort_int = web->proxy_port;
	EXPECT_EQ(pump(slot, web->server(), "/proxied.zip", sb.path("proxied.zip")), 1);
	EXPECT_TRUE(sb.read("proxied.zip") == body);
	EXPECT_NE(web->proxy_log().find("\"GET http://" + web->server() + "/proxied.zip HTTP/1.1\" 200 100000"),
	          std::string::npos)
	    << web->proxy_log();
}

// The bandwidth limit holds for all slots together: one file alone or two side by side, 150 KB in all
// at 60 KB/s, take at least two seconds (a quarter of a second's worth may go at once).
TEST_F(nginx_test, BandwidthLimitIsSharedByAllSlots)
{
	http.limit_rate = 60;
	web->put("whole.zip", test_bytes(150000, 21));
	web->put("half1.zip", test_bytes(75000, 22));
	web->put("half2.zip", test_bytes(75000, 23));
	for (std::vector<std::string> files : {std::vector<std::string>{"whole.zip"}, std::vector<std::string>{"half1.zip", "half2.zip"}}) {
		SCOPED_TRACE(files.size());
		auto start = std::chrono::steady_clock::now();
		std::vector<int> results(files.size(), 0);
		while (std::count(results.begin(), results.end(), 0) > 0) {
			for (size_t k = 0; k < files.size(); ++k)
				if (results[k] == 0) results[k] = http.net_check(slot + static_cast<int>(k), web->server(), "/" + files[k], sb.path(files[k]));
			http.wait_for_network(16);
		}
		double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		EXPECT_EQ(results, std::vector<int>(files.size(), 1));
		EXPECT_GE(took, 2.0);
		for (const std::string& file : files) EXPECT_EQ(sb.read(file).size(), files.size() == 1 ? 150000u : 75000u);
	}
}

// A redirect over HTTPS stays on HTTPS; one to plain HTTP is refused before any connection, and a
// plain server may send the request to a secure one.
TEST_F(nginx_test, RedirectsNeverLeaveHTTPS)
{
	std::string body = test_bytes(20000, 9);
	web->put("secure.zip", body);
	tls_ca_file = web->ca_file;
	script_server upgrade({read_request(), send_bytes("HTTP/1.1 301 Moved\r\nLocation: " + web->tls_server() + "/secure.zip\r\n\r\n")});
	struct {
		const char* name;
		std::string server, path;
		int result;
		std::string logged;
	} cases[] = {
		{"within HTTPS", web->tls_server(), "/moved.zip", 1, ""},
		{"from plain HTTP to HTTPS", upgrade.server(), "/secure.zip", 1, ""},
		{"from HTTPS to plain HTTP", web->tls_server(), "/to-plain.zip", 2,
		 "The redirect from " + web->tls_server() + "/to-plain.zip to http://127.0.0.1:1/secure.zip is refused: it leaves HTTPS.\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		size_t before = log().size();
		sb.write("got.zip", "");
		EXPECT_EQ(pump(slot, c.server, c.path, sb.path("got.zip")), c.result);
		EXPECT_EQ(log().substr(before), c.logged);
		EXPECT_EQ(sb.read("got.zip") == body, c.result == 1);
	}
}

// Programming errors end the program through a fatal alert (logged, as with --fps_test).
TEST_F(http_test, ConventionBreachesAreFatal)
{
	cmdline.options["--fps_test"] = "";
	struct {
		const char* name;
		int o;
		std::string server, file, first_line;
	} cases[] = {
		{"slot 6", 6, "mirror", "/x.zip", "Too many download objects requested!"},
		{"slot -1", -1, "mirror", "/x.zip", "Too many download objects requested!"},
		{"slash after the server", slot, "mirror/", "/x.zip", "net_check error! You have a dirchar at the end of the server name!"},
		{"backslash after the server", slot, "mirror\\", "/x.zip", "net_check error! You have a dirchar at the end of the server name!"},
		{"no slash before the file", slot, "mirror", "x.zip", "net_check error! You do not have a dirchar at the beginning of the directory name!"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		size_t before = log().size();
		EXPECT_EXIT(
		    {
			    if (chdir(sb.root.c_str()) != 0) _exit(3);
			    http.net_check(c.o, c.server, c.file, sb.path("x.zip"));
		    },
		    ::testing::ExitedWithCode(1), "");
		EXPECT_NE(log().find(c.first_line + "\n", before), std::string::npos) << log();
	}
	EXPECT_NE(log().find(alert_source_of("src/net/http.cpp", "Too many download objects requested!") + "\n"), std::string::npos);
	EXPECT_NE(log().find("Our convention is that a server name is simply a server name... with no slash!\nmirror/\n" + alert_source_of("src/net/http.cpp", "You have a dirchar at the end") + "\n"),
	          std::string::npos);
	EXPECT_NE(log().find("You should!\nOur convention is that a directory name does start with a slash because it must include "
	                     "the hard drive,which is a dir char on unix!\nx.zip\n" + alert_source_of("src/net/http.cpp", "You do not have a dirchar at the beginning") + "\n"),
	          std::string::npos);
	cmdline.options.erase("--fps_test");
}

// Proxy addresses as other programs take them from the environment; the refused ones say why.
TEST(http_proxy, ProxyUrlsOfTheEnvironment)
{
	struct {
		std::string url;
		bool taken;
		std::string host;
		unsigned short port;
		std::string user, password, why;
	} cases[] = {
		{"http://proxy.lan:3128", true, "proxy.lan", 3128, "", "", ""},
		{"http://proxy.lan", true, "proxy.lan", 80, "", "", ""},
		{"http://proxy.lan/", true, "proxy.lan", 80, "", "", ""},
		{"HTTP://proxy.lan:8080/", true, "proxy.lan", 8080, "", "", ""},
		{"proxy.lan:8080", true, "proxy.lan", 8080, "", "", ""},
		{"http://[::1]:3128", true, "::1", 3128, "", "", ""},
		{"http://user:p%40ss%3aw@proxy.lan:3128/", true, "proxy.lan", 3128, "user", "p@ss:w", ""},
		{"http://us%65r@proxy.lan", true, "proxy.lan", 80, "user", "", ""},
		{"http://user:100%@proxy.lan", true, "proxy.lan", 80, "user", "100%", ""},
		{"https://proxy.lan:443", false, "", 0, "", "", "only http:// proxies are supported, not https://"},
		{"socks5://proxy.lan:1080", false, "", 0, "", "", "only http:// proxies are supported, not socks5://"},
		{"http://proxy.lan:99999", false, "", 0, "", "", "its host or port is not one"},
		{"http://user:secret@", false, "", 0, "", "", "its host or port is not one"},
		{"http://[::1:3128", false, "", 0, "", "", "its host or port is not one"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.url);
		proxy_struct proxy{"left", 1, "over", "over"};
		std::string why;
		EXPECT_EQ(parse_proxy_url(c.url, proxy, why), c.taken);
		EXPECT_EQ(proxy.host, c.host);
		EXPECT_EQ(proxy.port, c.port);
		EXPECT_EQ(proxy.user, c.user);
		EXPECT_EQ(proxy.password, c.password);
		EXPECT_EQ(why, c.why);
	}
	EXPECT_EQ(proxy_authorization({"p", 1, "Aladdin", "open sesame"}), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
	EXPECT_EQ(proxy_authorization({"p", 1, "", "secret"}), "");
}

TEST(http_proxy, NoProxyMatchesHostsAndDomainEndings)
{
	struct {
		std::string list, host;
		bool matches;
	} cases[] = {
		{"example.com", "example.com", true},
		{"example.com", "mirror.example.com", true},
		{"example.com", "badexample.com", false},
		{"example.com", "example.com.evil.org", false},
		{".example.com", "mirror.example.com", true},
		{".example.com", "example.com", true},
		{" a.org , Example.COM ", "MIRROR.example.com", true},
		{"a.org,b.org", "c.org", false},
		{"*", "anything.at.all", true},
		{"a.org,*", "c.org", true},
		{"", "example.com", false},
		{",, ,.", "example.com", false},
		{"127.0.0.1,localhost", "127.0.0.1", true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.list + " / " + c.host);
		EXPECT_EQ(no_proxy_matches(c.list, c.host), c.matches);
	}
}

// The proxy each request takes: the preference's for both schemes when it names one, else the
// environment's for the request's scheme (lower-case names first) unless no_proxy spares the host.
TEST_F(http_test, ProxyChosenFromPreferencesElseEnvironment)
{
	struct {
		const char* name;
		std::map<std::string, std::string> environment;
		std::string preference; // "host:port", empty for none
		std::string host;
		std::string plain, secure; // the proxy's "host:port", empty for a direct request
	} cases[] = {
		{"none", {}, "", "mirror.org", "", ""},
		{"http_proxy", {{"http_proxy", "http://p1:3128"}}, "", "mirror.org", "p1:3128", ""},
		{"HTTPS_PROXY", {{"HTTPS_PROXY", "http://p2"}}, "", "mirror.org", "", "p2:80"},
		{"lower case first", {{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:2"}}, "", "mirror.org", "low:1", ""},
		{"upper case alone", {{"HTTP_PROXY", "http://up:2"}}, "", "mirror.org", "up:2", ""},
		{"no_proxy spares", {{"http_proxy", "http://p1:1"}, {"https_proxy", "http://p2:2"}, {"no_proxy", ".lan"}}, "", "mirror.lan", "", ""},
		{"no_proxy passes", {{"http_proxy", "http://p1:1"}, {"https_proxy", "http://p2:2"}, {"no_proxy", ".lan"}}, "", "mirror.org", "p1:1", "p2:2"},
		{"NO_PROXY all", {{"http_proxy", "http://p1:1"}, {"NO_PROXY", "*"}}, "", "mirror.org", "", ""},
		{"refused scheme", {{"https_proxy", "socks5://user:secret@p3:1080"}}, "", "mirror.org", "", ""},
		{"preference first", {{"http_proxy", "http://p1:1"}, {"no_proxy", "*"}}, "pref:3128", "mirror.org", "pref:3128", "pref:3128"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		proxy_environment env(c.environment);
		http.ProxyHost = c.preference.substr(0, c.preference.find(':'));
		http.ProxyPort_int = c.preference.empty() ? 0 : std::atoi(c.preference.substr(c.preference.find(':') + 1).c_str());
		const proxy_struct* plain = proxy_for(c.host, false);
		const proxy_struct* secure = proxy_for(c.host, true);
		EXPECT_EQ(plain ? plain->name() : "", c.plain);
		EXPECT_EQ(secure ? secure->name() : "", c.secure);
	}
	// The password stays out of the log.
	EXPECT_EQ(log(), "The proxy socks5://p3:1080 of https_proxy is not used: only http:// proxies are supported, not socks5://.\n");
}

// Plain HTTP through a proxy that wants credentials: they go along in the Basic form, and the
// proxy's 407 fails the download with a line that names the proxy.
TEST_F(http_test, PlainRequestsCarryTheProxyCredentials)
{
	const std::string expected_request = "GET http://mirror.invalid:8080/a%20b.zip HTTP/1.1\r\nConnection: keep-alive\r\n"
	                                     "Host: mirror.invalid:8080\r\n%AUTH%User-agent: Installer-IBM/a-25\r\n\r\n";
	struct {
		const char* name;
		std::string userinfo, answer;
		int result;
		std::string auth, logged;
	} cases[] = {
		{"accepted", "user:p%40ss@", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 1,
		 "Proxy-Authorization: Basic dXNlcjpwQHNz\r\n", ""},
		{"refused", "user:p%40ss@", "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n", 2,
		 "Proxy-Authorization: Basic dXNlcjpwQHNz\r\n", "asks for authentication: it refused the user user.\n"},
		{"no user", "", "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n", 2, "",
		 "asks for authentication: no user is given for it.\n"},
	};
	int n = 0;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		script_server proxy({read_request(), send_bytes(c.answer)});
		proxy_environment env({{"http_proxy", "http://" + c.userinfo + proxy.server()}});
		size_t before = log().size();
		std::string rel = sb.path("got" + std::to_string(n++) + ".zip");
		EXPECT_EQ(pump(slot, "mirror.invalid:8080", "/a b.zip", rel), c.result);
		std::string expected = expected_request;
		expected.replace(expected.find("%AUTH%"), 6, c.auth);
		EXPECT_EQ(proxy.request(), expected);
		std::string logged = log().substr(before);
		if (c.logged.empty()) {
			EXPECT_EQ(logged, "");
		} else {
			EXPECT_TRUE(logged.starts_with("The proxy " + proxy.server() + " " + c.logged)) << logged;
		}
	}
}

// HTTPS through a proxy: CONNECT names the server, then TLS with the server itself runs through the
// tunnel. The proxy first asks for authentication, then refuses the tunnel, then opens it to a real
// nginx when the right credentials come.
TEST_F(nginx_test, SecureDownloadsTunnelThroughTheProxy)
{
	std::string body = test_bytes(500000, 31);
	web->put("tunnel.zip", body);
	tls_ca_file = web->ca_file;
	script_server proxy(script_server::per_connection{},
	                    {{read_request(), send_bytes("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"lan\"\r\n"
	                                                 "Content-Length: 0\r\n\r\n"), end_connection()},
	                     {read_request(), send_bytes("HTTP/1.1 403 Forbidden\r\n\r\n"), end_connection()},
	                     {read_request(), send_bytes("HTTP/1.1 200 Connection established\r\n\r\n"), relay_to(web->tls_port)}});
	const std::string to = "localhost:" + std::to_string(web->tls_port);
	const std::string credentials = "Proxy-Authorization: Basic dmVsbW9yYTpzM2NyZXQ=\r\n";
	struct {
		const char* name;
		std::string userinfo, path;
		int result;
		std::string logged, request;
	} cases[] = {
		{"authentication asked", "", "/tunnel.zip", 2, "The proxy " + proxy.server() + " asks for authentication: no user is given for it.\n", ""},
		{"tunnel refused", "velmora:s3cret@", "/tunnel2.zip", 2,
		 "The proxy " + proxy.server() + " did not open a tunnel to " + to + ": 403 Forbidden.\n", credentials},
		{"tunnel open", "velmora:s3cret@", "/tunnel.zip", 1, "", credentials},
	};
	std::string requests;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		proxy_environment env({{"https_proxy", "http://" + c.userinfo + proxy.server()}, {"http_proxy", "http://127.0.0.1:1"}});
		size_t before = log().size();
		EXPECT_EQ(pump(slot, web->tls_server(), c.path, sb.path("tunnel.zip")), c.result);
		requests += "CONNECT " + to + " HTTP/1.1\r\nHost: " + to + "\r\n" + c.request + "\r\n";
		std::string logged = log().substr(before);
		EXPECT_EQ(logged.substr(0, c.logged.size()), c.logged);
		if (c.result == 2) {
			EXPECT_NE(logged.find("   GetOSErr   =" + std::to_string(ECONNREFUSED) + "\n"), std::string::npos) << logged;
		}
	}
	EXPECT_EQ(proxy.request(), requests);
	EXPECT_TRUE(sb.read("tunnel.zip") == body);
	EXPECT_NE(web->access_log().find("\"GET /tunnel.zip HTTP/1.1\" 200 500000"), std::string::npos) << web->access_log();
}
