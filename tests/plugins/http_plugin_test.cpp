/*
 * Runs the HTTP plugin against a local test server and checks both ends: what the plugin answers
 * and what the server saw. A fetch answers with status, headers and a body id; fetch_read_body
 * then delivers the body as base64 chunks until an answer says done, after which the id is no
 * longer valid. Request ids come from the caller and body ids from the plugin, and both count per
 * window. Cancelling by either id has to reach the server as an aborted connection. Cookies are
 * kept in a file under the app's folder and outlive the plugin object.
 */
#include <glib.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <thread>

#include "plugins/plugin_calls.h"
#include "plugins/test_desktop.h"
#include "plugins/test_server.h"
#include "shell/plugins/http_engine.h"
#include "shell/plugins/plugins.h"
#include "support/fake_shell_app.h"

namespace lumaret::testing {
namespace {

namespace fs = std::filesystem;

// The length is passed along, so bytes after a NUL are encoded as well. GLib allocates the text,
// which is copied and then freed.
std::string to_base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// The string is built from the decoded size, not up to the first NUL, because bodies may be
// binary.
std::string from_base64(const std::string& text) {
  gsize size = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &size);
  std::string out(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);
  return out;
}

// Header names compare without regard to case, and the first match wins. The "(absent)" text keeps
// a missing header apart from one with an empty value.
std::string header(const Json& response, std::string_view name) {
  for (const Json& pair : response["headers"]) {
    if (g_ascii_strcasecmp(pair[0].get<std::string>().c_str(), std::string(name).c_str()) == 0) return pair[1];
  }
  return "(absent)";
}

// A loopback port that nothing listens on.
int closed_port() {
  // The port in addr stays 0, so the kernel picks a free one at bind.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // getsockname reads back the port that was picked. The socket never listens and is closed before
  // the return, so a connection to that port is refused.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class HttpPluginTest : public ::testing::Test {
 protected:
  fs::path root = kTestDesktop.test_folder();
  std::shared_ptr<FakeShellApp> app = std::make_shared<FakeShellApp>(root);
  std::unique_ptr<shell::Plugin> plugin = shell::make_http_plugin();
  TestServer server;
  // Counts up because a request id that is still in use in a window is refused.
  int next_request_id = 1;

  // Blocks until the plugin answers. A call without an answer is recorded as a failure and turned
  // into a failed Answer, so callers can go on without checking for an empty optional.
  Answer call(const std::string& command, Json args, const std::string& window = "main") {
    std::optional<Answer> answer = call_plugin(*plugin, app, command, std::move(args), window).wait();
    EXPECT_TRUE(answer) << command << " was not answered";
    return answer.value_or(Answer{false, "no answer"});
  }

  // For calls that must fail: gives the error text, and a call that succeeds is recorded as a
  // failure along with the value it returned.
  std::string rejection(const std::string& command, Json args, const std::string& window = "main") {
    Answer a = call(command, std::move(args), window);
    EXPECT_FALSE(a.ok) << command << " answered " << a.value.dump();
    return a.text();
  }

  // Entries in extra replace the defaults, so {"method", "POST"} overrides GET and {"requestId",
  // 71} overrides the counter, which moves on all the same.
  Json fetch_args(const std::string& url, Json extra = Json::object()) {
    Json args{{"url", url}, {"requestId", next_request_id++}, {"method", "GET"}, {"headers", Json::array()}};
    args.update(extra);
    return args;
  }

  // The response of a fetch that must succeed.
  Json fetch(const std::string& url, Json extra = Json::object()) {
    Answer a = call("fetch", fetch_args(url, std::move(extra)));
    EXPECT_TRUE(a.ok) << a.text();
    return a.value;
  }

  // Reads a body to its end; counts the chunks and checks their size.
  std::string read_all(const Json& response, int* chunks = nullptr) {
    std::string body;
    // n is the number of answers before the closing one: after two chunks the third answer says
    // done while n is 2.
    for (int n = 0;; ++n) {
      Answer a = call("fetch_read_body", {{"bodyId", response["bodyId"]}});
      if (!a.ok) {
        ADD_FAILURE() << a.text();
        return body;
      }
      std::string chunk = from_base64(a.value["chunk"]);
      EXPECT_LE(chunk.size(), shell::kBodyChunkLimit);
      if (a.value["done"] == true) {
        EXPECT_TRUE(chunk.empty()) << "the end comes as its own empty answer";
        if (chunks) *chunks = n;
        return body;
      }
      body += chunk;
    }
  }

  // The /echo address describes the request it received as JSON in its body, which shows what was
  // really sent after redirects and header filtering.
  Json echo(const Json& response) { return Json::parse(read_all(response)); }

  // Waits until the stream's server side stops making progress, and gives how much it sent.
  std::int64_t sent_once_stalled(const std::string& name) {
    // Starting at -1 keeps the first reading from counting as unchanged. Three further equal
    // readings, 200 ms apart, mean about 600 ms without progress; after 300 rounds the last figure
    // is returned even if data still flows.
    std::int64_t last = -1;
    int unchanged = 0;
    for (int i = 0; i < 300 && unchanged < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::int64_t now = server.stats(name)["sent"];
      unchanged = now == last ? unchanged + 1 : 0;
      last = now;
    }
    return last;
  }

  // The server notices a closed connection some time after the cancel was answered, so its flag is
  // polled.
  bool server_saw_abort(const std::string& name) {
    return spin_until([&] { return server.stats(name)["aborted"] == true; });
  }
};

TEST_F(HttpPluginTest, AnswersTheFinalResponseAfterRedirects) {
  // Two redirects nested by encoding. Decoding the query once gives /redirect?to=%2Ffinal, and
  // decoding that one's query gives /final. The answer must carry the last address, not the one
  // asked for.
  Json r = fetch(server.url("/redirect?to=%2Fredirect%3Fto%3D%252Ffinal"));
  EXPECT_EQ(r["status"], 200);
  EXPECT_EQ(r["statusText"], "OK");
  EXPECT_EQ(r["url"], server.url("/final"));
  EXPECT_EQ(header(r, "X-Final"), "yes");
  EXPECT_EQ(read_all(r), "final body");

  // An HTTP error status is still a successful fetch; a call is rejected only when no usable
  // response arrives.
  Json missing = fetch(server.url("/status/404"));
  EXPECT_EQ(missing["status"], 404);
  EXPECT_EQ(missing["statusText"], "Not Found");
  EXPECT_EQ(read_all(missing), "");
}

TEST_F(HttpPluginTest, RedirectsChangeTheMethodAsABrowserDoes) {
  struct Case {
    int status;
    const char* method;
    const char* then;
    const char* body;
  };
  // A POST turns into a GET without a body on 301, 302 and 303. 307 and 308 repeat the method and
  // body, and so does a 302 for a PUT, since only POST is rewritten there.
  const Case cases[] = {
      {303, "POST", "GET", ""},       {302, "POST", "GET", ""},      {301, "POST", "GET", ""},
      {307, "POST", "POST", "data"}, {308, "PUT", "PUT", "data"}, {302, "PUT", "PUT", "data"},
  };
  for (const Case& c : cases) {
    Json r = fetch(server.url("/redirect?status=" + std::to_string(c.status) + "&to=/echo"),
                   {{"method", c.method},
                    {"body", to_base64("data")},
                    {"headers", Json::array({Json::array({"Content-Type", "text/plain"})})}});
    Json seen = echo(r);
    EXPECT_EQ(seen["method"], c.then) << c.status << " " << c.method;
    EXPECT_EQ(seen["body"], c.body) << c.status << " " << c.method;
    // The content type has to go together with the body it describes: expected with "data", absent
    // once the body was dropped.
    EXPECT_EQ(seen["headers"].contains("content-type"), std::string(c.body) == "data") << c.status;
  }
}

TEST_F(HttpPluginTest, TheTokenHeaderNeverFollowsARedirectToAnotherOrigin) {
  Json headers = Json::array({Json::array({"X-Plex-Token", "secret"}), Json::array({"Authorization", "Bearer secret"}),
                              Json::array({"X-Other", "kept"})});
  // The same server under another host name, which makes it a different origin without a second
  // server.
  std::string other_origin = "http://localhost:" + std::to_string(server.port()) + "/echo";
  Json same = echo(fetch(server.url("/redirect?to=/echo"), {{"headers", headers}}));
  Json other = echo(fetch(server.url("/redirect?to=" + other_origin), {{"headers", headers}}));
  EXPECT_EQ(same["headers"]["x-plex-token"], "secret");
  EXPECT_EQ(same["headers"]["authorization"], "Bearer secret");
  EXPECT_FALSE(other["headers"].contains("x-plex-token"));
  EXPECT_FALSE(other["headers"].contains("authorization"));
  // The unrelated header still arrives, so the two missing ones were held back on purpose and not
  // lost with the whole list.
  EXPECT_EQ(other["headers"]["x-other"], "kept");
}

TEST_F(HttpPluginTest, StreamsALargeBodyInChunks) {
  // The odd 7 bytes keep the size from being a multiple of a round chunk size, so a short last
  // chunk is covered too.
  const size_t size = 8 * 1024 * 1024 + 7;
  Json r = fetch(server.url("/stream?name=big&size=" + std::to_string(size)));
  int chunks = 0;
  std::string body = read_all(r, &chunks);
  ASSERT_EQ(body.size(), size);
  EXPECT_GT(chunks, 1);
  // The pattern repeats every 251 bytes, which does not line up with power-of-two blocks. Byte
  // 4096 must be 80, so a block lost, repeated or swapped shows up as a wrong value.
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(body[i]) != i % 251) FAIL() << "byte " << i << " is wrong";
  }
  // Reading to the end releases the body id, so one more read finds nothing.
  EXPECT_EQ(rejection("fetch_read_body", {{"bodyId", r["bodyId"]}}),
            "No response body with id " + r["bodyId"].dump());
}

TEST_F(HttpPluginTest, AnUnreadBodyHoldsTheTransferBack) {
  const std::int64_t size = 128 * 1024 * 1024;
  Json r = fetch(server.url("/stream?name=held&size=" + std::to_string(size)));
  // With nobody reading, the server can send only what the buffers on the way take in. Less than
  // half of the 128 MiB leaves ample room for socket buffers and still rules out taking in the
  // whole body.
  std::int64_t stalled = sent_once_stalled("held");
  EXPECT_LT(stalled, size / 2) << "the body was taken in without being read";
  // None of these reads may report the end, and together they must make enough room for the server
  // to send more than its stalled figure.
  for (int i = 0; i < 64; ++i) {
    Answer a = call("fetch_read_body", {{"bodyId", r["bodyId"]}});
    ASSERT_TRUE(a.ok && a.value["done"] == false);
  }
  EXPECT_TRUE(spin_until([&] { return server.stats("held")["sent"].get<std::int64_t>() > stalled; }))
      << "reading did not resume the transfer";
  EXPECT_TRUE(call("fetch_cancel_body", {{"bodyId", r["bodyId"]}}).ok);
  EXPECT_TRUE(server_saw_abort("held"));
  EXPECT_FALSE(server.stats("held")["finished"]);
}

TEST_F(HttpPluginTest, CancellingAbortsAWaitingFetchOrRead) {
  // Before the headers: the fetch itself rejects.
  PendingAnswer waiting = call_plugin(*plugin, app, "fetch", {{"url", server.url("/hang?name=early")}, {"requestId", 70}});
  // Waits until the server holds the request, so the cancel hits one that is under way and the
  // abort can be seen there.
  ASSERT_TRUE(spin_until([&] { return server.stats("early")["seen"] == true; }));
  EXPECT_TRUE(call("fetch_cancel", {{"requestId", 70}}).ok);
  std::optional<Answer> fetched = waiting.wait();
  ASSERT_TRUE(fetched);
  EXPECT_FALSE(fetched->ok);
  EXPECT_EQ(fetched->text(), shell::kCancelledText);
  EXPECT_TRUE(server_saw_abort("early"));

  // Mid-body, with a read waiting for data that the server holds back.
  Json r = fetch(server.url("/stream?name=mid&size=1000000&stall_after=300000"));
  size_t got = 0;
  // Takes exactly the 300000 bytes the server gives before it holds back, so the next read has
  // nothing left to return and must wait.
  while (got < 300000) {
    Answer a = call("fetch_read_body", {{"bodyId", r["bodyId"]}});
    ASSERT_TRUE(a.ok) << a.text();
    got += from_base64(a.value["chunk"]).size();
  }
  PendingAnswer read = call_plugin(*plugin, app, "fetch_read_body", {{"bodyId", r["bodyId"]}});
  // Cancelling the body gives two answers: this call succeeds, and the waiting read is rejected
  // with the cancelled text.
  EXPECT_TRUE(call("fetch_cancel_body", {{"bodyId", r["bodyId"]}}).ok);
  std::optional<Answer> after = read.wait();
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->ok);
  EXPECT_EQ(after->text(), shell::kCancelledText);
  EXPECT_TRUE(server_saw_abort("mid"));

  // The request id also ends a request whose body is being read.
  Json late = fetch(server.url("/stream?name=late&size=1000000&stall_after=1000"), {{"requestId", 71}});
  // Here no read is waiting, so nothing is left to reject. The body id goes away with the request,
  // and a later read gets the unknown id text instead of the cancelled one.
  EXPECT_TRUE(call("fetch_cancel", {{"requestId", 71}}).ok);
  EXPECT_EQ(rejection("fetch_read_body", {{"bodyId", late["bodyId"]}}),
            "No response body with id " + late["bodyId"].dump());
  EXPECT_TRUE(server_saw_abort("late"));
}

TEST_F(HttpPluginTest, OtherSchemesAreRefusedBeforeAnyRequest) {
  std::string port = std::to_string(server.port());
  // Asking the server for its count is a connection of its own, so the later figure is one higher
  // even when nothing else arrived.
  int before = server.connections();
  const std::string refused[] = {"file:///etc/passwd",  "ftp://127.0.0.1:" + port + "/x",
                                 "FILE:///etc/hostname", "gopher://127.0.0.1:" + port + "/",
                                 "127.0.0.1:" + port + "/echo", "javascript:alert(1)",
                                 ""};
  for (const std::string& url : refused) {
    EXPECT_EQ(rejection("fetch", fetch_args(url)), "url not allowed on the configured scope: " + url);
  }
  EXPECT_EQ(server.connections(), before + 1) << "a refused address reached the server";

  before = server.connections();
  EXPECT_EQ(rejection("fetch", fetch_args(server.url("/redirect?to=ftp://127.0.0.1:" + port + "/x"))),
            "The server redirected to an address that is not allowed: ftp://127.0.0.1:" + port + "/x");
  // One for the first hop, which does reach the server, and one for the count. Following the
  // redirect would add a third.
  EXPECT_EQ(server.connections(), before + 2) << "the redirect to ftp was followed";
}

TEST_F(HttpPluginTest, AServerWithoutATrustedCertificateIsRefused) {
  fs::create_directories(root / "tls");
  TestServer tls((root / "tls").string());
  std::string text = rejection("fetch", fetch_args(tls.url("/final")));
  // The full wording comes from the TLS library and may differ, so only this word is looked for.
  EXPECT_NE(text.find("certificate"), std::string::npos) << text;
}

TEST_F(HttpPluginTest, CookiesAreKeptInAPrivateFileAcrossRuns) {
  // Reads the body to its end, so the request is over before the file is looked at.
  read_all(fetch(server.url("/cookie")));
  fs::path file = root / "cache" / ".cookies";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0) << "no cookie file";
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone, and 0700 for the folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // In the file, name and value are separated by a tab; the echoed Cookie header below joins them
  // with an equals sign.
  EXPECT_NE(text.find("session\tabc123"), std::string::npos) << text;

  // A new plugin object has no cookies in memory, so the one sent next can only come from the
  // file.
  plugin = shell::make_http_plugin();  // as after a restart
  EXPECT_EQ(echo(fetch(server.url("/echo")))["headers"]["cookie"], "session=abc123");
}

// The cookies of a sign-in that is gone: forgotten in memory and on disk, also those that a
// request begun before brings back afterwards, and also when no request was made in this run.
TEST_F(HttpPluginTest, ForgottenCookiesStayForgotten) {
  fs::path file = root / "cache" / ".cookies";
  auto file_text = [&] {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  read_all(fetch(server.url("/cookie")));
  ASSERT_NE(file_text().find("session"), std::string::npos) << "no cookie kept to forget";

  // The server holds this answer until it is released, so its cookie is still on the way when the
  // cookies are forgotten.
  auto late = call_plugin(*plugin, app, "fetch", fetch_args(server.url("/cookie?hold=late")), "main");
  for (int i = 0; i < 300 && !server.stats("late")["seen"].get<bool>(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(server.stats("late")["seen"].get<bool>()) << "the held request did not reach the server";
  // The order matters: forget first, release afterwards. The late answer then brings its cookie in
  // after the forgetting, and it must not be kept.
  shell::forget_http_cookies(*app);
  server.get("/release?name=late");
  std::optional<Answer> answered = late.wait();
  // Forgetting cookies does not cancel the request; it still gets its response.
  ASSERT_TRUE(answered && answered->ok) << (answered ? answered->text() : "no answer");

  EXPECT_EQ(echo(fetch(server.url("/echo")))["headers"].value("cookie", "(none)"), "(none)");
  // The file may exist here, but neither the first cookie nor the late one may be in it.
  EXPECT_EQ(file_text().find("session"), std::string::npos) << file_text();
  EXPECT_EQ(file_text().find("late"), std::string::npos) << file_text();

  // A run that made no request yet has only the file to forget.
  read_all(fetch(server.url("/cookie")));
  ASSERT_NE(file_text().find("session"), std::string::npos);
  // The new plugin has made no request, so the forgetting has to work on the file directly, and
  // this time the file itself must be gone.
  plugin = shell::make_http_plugin();
  shell::forget_http_cookies(*app);
  EXPECT_FALSE(fs::exists(file)) << file_text();
  EXPECT_EQ(echo(fetch(server.url("/echo")))["headers"].value("cookie", "(none)"), "(none)");
}

TEST_F(HttpPluginTest, NoErrorTextCarriesTheToken) {
  std::string refused = rejection(
      "fetch", fetch_args("http://127.0.0.1:" + std::to_string(closed_port()) + "/library?X-Plex-Token=secret"));
  // The address may appear in the error text, but the token's value is replaced. Finding the
  // replacement shows that the parameter was masked and not just left out by chance.
  EXPECT_NE(refused.find("X-Plex-Token=REDACTED"), std::string::npos) << refused;

  std::string scope = rejection("fetch", fetch_args("ftp://127.0.0.1/?X-Plex-Token=secret"));
  std::string redirect =
      rejection("fetch", fetch_args(server.url("/redirect?to=file%3A%2F%2F%2Fx%3FX-Plex-Token%3Dsecret")));

  // The server breaks off after 1000 of 100000 bytes, so some reads may still succeed before one
  // fails. An answer that says done would pass a truncated body off as whole.
  Json cut = fetch(server.url("/stream?name=cut&size=100000&cut_after=1000&X-Plex-Token=secret"));
  std::string broken;
  for (int i = 0; i < 100 && broken.empty(); ++i) {
    Answer a = call("fetch_read_body", {{"bodyId", cut["bodyId"]}});
    if (!a.ok) broken = a.text();
    ASSERT_TRUE(!a.ok || a.value["done"] == false) << "a cut body ended as complete";
  }
  for (const std::string& text : {refused, scope, redirect, broken}) {
    // Without this, a text that was never set, such as broken after 100 good reads, would pass the
    // search below.
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
}

TEST_F(HttpPluginTest, ArgumentsAreCheckedBeforeAnyRequest) {
  std::string url = server.url("/echo");
  struct Case {
    const char* command;
    Json args;
    std::string text;
  };
  // The value with a line break would add a second header line to the request if it were let
  // through. Body id 99 is well formed but names no body, and fetch_send is a known name that is
  // answered as unsupported.
  const Case cases[] = {
      {"fetch", {{"requestId", 1}}, "invalid args `url` for command `fetch`: command fetch missing required key url"},
      {"fetch", {{"url", url}}, "invalid args `requestId` for command `fetch`: command fetch missing required key requestId"},
      {"fetch", {{"url", url}, {"requestId", true}},
       "invalid args `requestId` for command `fetch`: invalid type: boolean `true`, expected an integer or a string"},
      {"fetch", {{"url", url}, {"requestId", 1}, {"method", "GE T"}},
       "invalid args `method` for command `fetch`: invalid method \"GE T\""},
      {"fetch", {{"url", url}, {"requestId", 1}, {"headers", Json::array({Json::array({"Bad Name", "v"})})}},
       "invalid args `headers` for command `fetch`: invalid header name \"Bad Name\""},
      {"fetch", {{"url", url}, {"requestId", 1}, {"headers", Json::array({Json::array({"X-A", "v\r\nX-Injected: 1"})})}},
       "invalid args `headers` for command `fetch`: invalid value for header X-A"},
      {"fetch", {{"url", url}, {"requestId", 1}, {"headers", Json::array({Json::array({"X-A"})})}},
       "invalid args `headers` for command `fetch`: each header must be a pair of strings"},
      {"fetch", {{"url", url}, {"requestId", 1}, {"body", "not base64!"}},
       "invalid args `body` for command `fetch`: invalid base64 text"},
      {"fetch_read_body", Json::object(),
       "invalid args `bodyId` for command `fetch_read_body`: command fetch_read_body missing required key bodyId"},
      {"fetch_read_body", {{"bodyId", 99}}, "No response body with id 99"},
      {"fetch_cancel", {{"requestId", Json::array()}},
       "invalid args `requestId` for command `fetch_cancel`: invalid type: sequence, expected an integer or a string"},
      {"fetch_send", Json::object(), "http.fetch_send is not supported"},
  };
  int before = server.connections();
  for (const Case& c : cases) EXPECT_EQ(rejection(c.command, c.args), c.text) << c.args.dump();
  // The one connection is the count's own, so none of the cases got as far as the server.
  EXPECT_EQ(server.connections(), before + 1);

  // An unknown name is not answered at all: invoke() returns false.
  shell::PluginCall unknown{"fetch_everything", Json::object(), app, "main", nullptr, Reply()};
  EXPECT_FALSE(plugin->invoke(unknown));
}

TEST_F(HttpPluginTest, RequestAndBodyIdsBelongToTheirWindow) {
  // The id is taken as soon as the call is made, so the second fetch can follow without waiting
  // for the server to see the first.
  PendingAnswer hanging = call_plugin(*plugin, app, "fetch", {{"url", server.url("/hang?name=dup")}, {"requestId", 5}});
  EXPECT_EQ(rejection("fetch", {{"url", server.url("/final")}, {"requestId", 5}}), "Request id 5 is already in use");
  // Request id 5 is free in "mini" although "main" is using it, and the body id that comes back is
  // unknown to "main".
  Json other = call("fetch", {{"url", server.url("/final")}, {"requestId", 5}}, "mini").value;
  EXPECT_EQ(rejection("fetch_read_body", {{"bodyId", other["bodyId"]}}, "main"),
            "No response body with id " + other["bodyId"].dump());
  EXPECT_TRUE(call("fetch_cancel", {{"requestId", 5}}, "main").ok);
  EXPECT_EQ(hanging.wait()->text(), shell::kCancelledText);
  Answer read = call("fetch_read_body", {{"bodyId", other["bodyId"]}}, "mini");
  EXPECT_EQ(from_base64(read.value["chunk"]), "final body") << "cancelling in main touched mini's request";
}

TEST_F(HttpPluginTest, APageThatReloadsLeavesNoRequestOpen) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
  GtkWidget* main_view = webkit_web_view_new();
  // A new widget starts with a floating reference. Sinking it makes the test an owner, so the view
  // stays valid until the unref at the end.
  g_object_ref_sink(main_view);
  plugin->on_web_view(WEBKIT_WEB_VIEW(main_view), "main");
  // Both windows use request id 1, so a reload that dropped requests by id alone would also hit
  // the one in "mini".
  PendingAnswer main_fetch = call_plugin(*plugin, app, "fetch", {{"url", server.url("/hang?name=reload")}, {"requestId", 1}});
  PendingAnswer mini_fetch = call_plugin(*plugin, app, "fetch", {{"url", server.url("/hang?name=other")}, {"requestId", 1}}, "mini");
  ASSERT_TRUE(spin_until([&] { return server.stats("reload")["seen"] == true && server.stats("other")["seen"] == true; }));

  // Loading new content stands for a reload: the page that was waiting for the answer is gone, so
  // its requests are cancelled.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(main_view), "<p>again</p>", nullptr);
  std::optional<Answer> dropped = main_fetch.wait();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->text(), shell::kCancelledText);
  EXPECT_TRUE(server_saw_abort("reload"));
  EXPECT_FALSE(mini_fetch.answered());

  // Destroying the view makes GTK let go of it, and the unref gives up the test's own reference.
  // The request in "mini" outlives the view and is then ended by a normal cancel.
  gtk_widget_destroy(main_view);
  g_object_unref(main_view);
  EXPECT_TRUE(call("fetch_cancel", {{"requestId", 1}}, "mini").ok);
  EXPECT_EQ(mini_fetch.wait()->text(), shell::kCancelledText);
}

}  // namespace
}  // namespace lumaret::testing
