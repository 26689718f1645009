// Transfers against real servers: nginx for whole files, ranges and pauses (also over https and
// through tinyproxy); the scripted server for what nginx does not do.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "downloads/downloads_fixture.h"
#include "downloads/file_names.h"
#include "downloads/record_file.h"
#include "downloads/script_server.h"
#include "support/nginx_server.h"
#include "support/proxy_server.h"
#include "support/self_signed_certificate.h"

namespace lumaret::downloads {
namespace {

using testing::NginxServer;
using testing::ProxyServer;
using testing::ScriptConnection;
using testing::ScriptServer;

class TransferTest : public DownloadsTest {
 protected:
  explicit TransferTest(DownloadsOptions options = {}) : DownloadsTest(options) {}

  // Every change is saved after it is made: the file comes to hold the pretty form of the list.
  void expect_saved_list() {
    for (int i = 0; i < 2000 && read_file(records_path()) != pretty_records(downloads->copy_items()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(read_file(records_path()), pretty_records(downloads->copy_items()));
  }

  // The statuses of the "download" events never step back to an older state of the record.
  void expect_no_stale_events(const std::string& id) {
    std::uint64_t received = 0;
    for (const Item& e : events_of(id)) {
      if (e.status == DownloadStatus::Downloading) {
        EXPECT_GE(e.received, received) << id;
        received = e.received;
      }
    }
  }

  bool job_running(const std::string& id) {
    std::lock_guard lock(downloads->jobs_mutex);
    return downloads->jobs.contains(id);
  }

  void wait_until_job_ended(const std::string& id) {
    for (int i = 0; i < 6000 && job_running(id); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(job_running(id));
  }
};

TEST_F(TransferTest, CompletesByteIdenticalWithTheClientsHeaders) {
  NginxServer nginx(root / "nginx");
  const std::string media = random_bytes(5 * 1024 * 1024 + 123, 1);
  write_file(nginx.www() / "movie.mkv", media);

  Json answer = start("srv-1", nginx.url("/movie.mkv"), "Movies/Film (2020)", "Film.mkv");
  EXPECT_EQ(answer.at("status"), "queued");
  Item done = wait_for_status("srv-1", DownloadStatus::Completed);

  const fs::path target = folder / "Movies" / "Film (2020)" / "Film.mkv";
  EXPECT_EQ(done.file_path, target.string());
  EXPECT_EQ(read_file(target), media);
  EXPECT_FALSE(fs::exists(partial_path(target)));
  EXPECT_EQ(done.total, media.size());
  EXPECT_EQ(done.received, media.size());
  EXPECT_EQ(done.speed, 0u);
  EXPECT_FALSE(done.error);

  auto log = nginx.access_log(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].range, "-");
  EXPECT_EQ(log[0].user_agent, "Lumaret");
  EXPECT_EQ(log[0].accept, "*/*");

  wait_until_shown("srv-1", DownloadStatus::Completed);
  auto events = events_of("srv-1");
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().status, DownloadStatus::Queued);
  EXPECT_EQ(events[1].status, DownloadStatus::Downloading);
  EXPECT_EQ(events[1].total, media.size());
  EXPECT_EQ(events[1].received, 0u);
  EXPECT_EQ(events.back().status, DownloadStatus::Completed);
  expect_no_stale_events("srv-1");
  expect_saved_list();
}

TEST_F(TransferTest, APausedDownloadResumesWithARangeFromThePartialFilesSize) {
  NginxServer nginx(root / "nginx", "location /slow/ { limit_rate 1m; }");
  const std::string media = random_bytes(4 * 1024 * 1024, 2);
  write_file(nginx.www() / "slow" / "ep.mp4", media);
  const std::string url = nginx.url("/slow/ep.mp4");

  start("srv-2", url, "Show/Season 1", "ep.mp4");
  wait_for("srv-2", [](const Item& i) { return i.status == DownloadStatus::Downloading && i.received >= 256 * 1024; });
  EXPECT_TRUE(download_pause(*app, "srv-2").is_ok());
  wait_until_job_ended("srv-2");
  const fs::path target = folder / "Show" / "Season 1" / "ep.mp4";
  const std::string partial = read_file(partial_path(target));
  ASSERT_GT(partial.size(), 0u);
  ASSERT_LT(partial.size(), media.size());
  EXPECT_EQ(partial, media.substr(0, partial.size()));
  Item paused = *downloads->find("srv-2");
  EXPECT_EQ(paused.status, DownloadStatus::Paused);
  EXPECT_EQ(paused.speed, 0u);
  expect_saved_list();

  EXPECT_TRUE(download_resume(*app, "srv-2", url).is_ok());
  wait_for_status("srv-2", DownloadStatus::Completed);
  EXPECT_EQ(read_file(target), media);
  auto log = nginx.access_log(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].range, "bytes=" + std::to_string(partial.size()) + "-");
  EXPECT_EQ(log[1].status, 206);

  // Between the pause and the resume the page saw the record paused only.
  wait_until_shown("srv-2", DownloadStatus::Completed);
  auto events = events_of("srv-2");
  auto paused_at = std::find_if(events.begin(), events.end(), [](const Item& e) { return e.status == DownloadStatus::Paused; });
  auto queued_again = std::find_if(paused_at, events.end(), [](const Item& e) { return e.status == DownloadStatus::Queued; });
  ASSERT_NE(queued_again, events.end());
  for (auto e = paused_at; e != queued_again; ++e) EXPECT_EQ(e->status, DownloadStatus::Paused);
  expect_no_stale_events("srv-2");
  expect_saved_list();
}

TEST_F(TransferTest, APartialFileThatIsAlreadyCompleteIsFinishedWhenTheServerAnswers416) {
  NginxServer nginx(root / "nginx");
  const std::string media = random_bytes(300000, 3);
  write_file(nginx.www() / "m.mkv", media);
  write_file(folder / "M" / "m.mkv.part", media);
  // The paused record whose partial file it is; the start takes it over.
  downloads->put_first(with_own_files(Item{"srv-3", (folder / "M" / "m.mkv").string(), 0, 0, DownloadStatus::Paused, {}, nullptr, 1, 0, std::nullopt}));

  start("srv-3", nginx.url("/m.mkv"), "M", "m.mkv");
  Item done = wait_for_status("srv-3", DownloadStatus::Completed);
  EXPECT_EQ(read_file(folder / "M" / "m.mkv"), media);
  EXPECT_FALSE(fs::exists(folder / "M" / "m.mkv.part"));
  EXPECT_EQ(done.total, media.size());
  EXPECT_EQ(done.received, media.size());
  auto log = nginx.access_log(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].status, 416);
  EXPECT_EQ(log[0].range, "bytes=300000-");
}

// The same bytes, or where they first differ (a dump of megabytes would say nothing).
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  auto [at, _] = std::mismatch(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), want.size())), want.begin());
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size() << " were due; the first difference at byte "
                                       << (at - got.begin());
}

// One proxy variable set for a scope, every other unset so that the test's own environment (a
// no_proxy naming loopback, say) cannot send the request around the proxy; all restored after.
class ProxyVariable {
 public:
  ProxyVariable(const char* name, const std::string& value) {
    for (const char* n : kNames) {
      if (const char* v = ::getenv(n)) saved_.emplace_back(n, v);
      ::unsetenv(n);
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ProxyVariable() {
    for (const char* n : kNames) ::unsetenv(n);
    for (const auto& [n, v] : saved_) ::setenv(n.c_str(), v.c_str(), 1);
  }

 private:
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Made before the download manager, which trusts it in place of the system's authorities.
struct Certificate {
  testing::SelfSignedCertificate tls;
};

class ProxyTest : protected Certificate, public TransferTest {
 protected:
  ProxyTest() : TransferTest(DownloadsOptions{std::chrono::seconds(60), tls.certificate()}) {}
};

// Through a proxy, an https address is tunnelled with CONNECT. The proxy's answer to it ("200
// Connection established") is not the media server's: taken for a whole file, it would start the
// partial file over and the resumed range would land at its beginning.
TEST_F(ProxyTest, APausedDownloadResumesIntoTheRightBytesThroughAProxy) {
  const std::string slow = "location /slow/ { limit_rate 1m; }";
  NginxServer secure(root / "nginx-https", slow, &tls), plain(root / "nginx-http", slow);
  ProxyServer proxy(root / "proxy");
  const std::string media = random_bytes(2 * 1024 * 1024 + 77, 4);
  write_file(secure.www() / "slow" / "ep.mp4", media);
  write_file(plain.www() / "slow" / "ep.mp4", media);

  // libcurl reads https_proxy or HTTPS_PROXY for https, and only the lower-case http_proxy for http.
  struct Case {
    const char* variable;
    const NginxServer& server;
  };
  for (const Case& c : {Case{"https_proxy", secure}, Case{"HTTPS_PROXY", secure}, Case{"http_proxy", plain}}) {
    SCOPED_TRACE(c.variable);
    ProxyVariable variable(c.variable, proxy.url());
    const std::string id = c.variable, url = c.server.url("/slow/ep.mp4");
    const std::size_t proxied_before = proxy.requests().size(), served_before = c.server.access_log().size();

    start(id, url, id, "ep.mp4");
    wait_for(id, [](const Item& i) { return i.status == DownloadStatus::Downloading && i.received >= 256 * 1024; });
    EXPECT_TRUE(download_pause(*app, id).is_ok());
    wait_until_job_ended(id);
    const fs::path target = folder / id / "ep.mp4";
    const std::string partial = read_file(partial_path(target));
    ASSERT_GT(partial.size(), 0u);
    ASSERT_LT(partial.size(), media.size());
    EXPECT_TRUE(same_bytes(partial, media.substr(0, partial.size())));

    EXPECT_TRUE(download_resume(*app, id, url).is_ok());
    Item done = wait_for_status(id, DownloadStatus::Completed);
    EXPECT_TRUE(same_bytes(read_file(target), media));
    EXPECT_EQ(done.received, media.size());
    expect_no_stale_events(id);

    // Both requests went through the proxy, and the second asked the server for the rest.
    const std::string authority = url.substr(url.find("://") + 3, url.find("/slow/") - url.find("://") - 3);
    const std::string line = url.starts_with("https:") ? "CONNECT " + authority + " HTTP/1.1" : "GET " + url + " HTTP/1.1";
    auto proxied = proxy.requests();
    EXPECT_EQ(std::vector<std::string>(proxied.begin() + static_cast<std::ptrdiff_t>(std::min(proxied_before, proxied.size())), proxied.end()),
              std::vector<std::string>(2, line));
    auto log = c.server.access_log(served_before + 2);
    ASSERT_EQ(log.size(), served_before + 2);
    EXPECT_EQ(log.back().range, "bytes=" + std::to_string(partial.size()) + "-");
    EXPECT_EQ(log.back().status, 206);
  }
}

// Answers of the scripted server by path. "/hold/..." sends part of a body and waits for its
// release before sending the rest.
std::string body_of(const std::string& path) { return random_bytes(1000, static_cast<unsigned>(std::hash<std::string>()(path))); }

void script(ScriptConnection& c) {
  const std::string path = c.request().path.substr(0, c.request().path.find('?'));
  const std::string body = body_of(path);
  auto whole = [&] { c.send(ScriptServer::head("200 OK", "Content-Length: 1000\r\n") + body); };
  if (path.starts_with("/hold/")) {
    c.send(ScriptServer::head("200 OK", "Content-Length: 1000\r\n") + body.substr(0, 100));
    c.stall();
    c.send(body.substr(100));
  } else if (path == "/404") {
    c.send(ScriptServer::head("404 Not Found", "Content-Length: 9\r\n") + "not found");
  } else if (path == "/500") {
    c.send(ScriptServer::head("500 Internal Server Error", "Content-Length: 0\r\n"));
  } else if (path == "/503") {
    c.send(ScriptServer::head("503 Service Unavailable", "Content-Length: 0\r\n"));
  } else if (path == "/499") {
    c.send(ScriptServer::head("499 Client Closed Request", "Content-Length: 0\r\n"));
  } else if (path == "/401" || path == "/403") {
    c.send(ScriptServer::head(path.substr(1) + " No", "Content-Length: 0\r\n"));
  } else if (path == "/204") {
    c.send(ScriptServer::head("204 No Content"));
  } else if (path == "/wrong-range") {
    c.send(ScriptServer::head("206 Partial Content", "Content-Length: 1000\r\nContent-Range: bytes 0-999/1000\r\n") + body);
  } else if (path == "/ignores-range") {
    whole();
  } else if (path == "/short") {
    c.send(ScriptServer::head("200 OK", "Content-Length: 1000\r\n") + body_of("/short").substr(0, 999));
  } else if (path == "/short-rest") {
    if (c.request().range == "bytes=999-") {
      c.send(ScriptServer::head("206 Partial Content", "Content-Length: 1\r\nContent-Range: bytes 999-999/1000\r\n") +
             body_of("/short").substr(999));
    } else {
      c.send(ScriptServer::head("400 Bad Request", "Content-Length: 0\r\n"));
    }
  } else if (path == "/empty") {
    c.send(ScriptServer::head("200 OK", "Content-Length: 0\r\n"));
  } else if (path == "/no-length") {
    c.send(ScriptServer::head("200 OK") + body);
  } else if (path == "/redirect") {
    c.send(ScriptServer::head("302 Found", "Location: /ignores-range\r\nContent-Length: 0\r\n"));
  } else if (path == "/loop") {
    c.send(ScriptServer::head("302 Found", "Location: /loop\r\nContent-Length: 0\r\n"));
  } else if (path == "/stall") {
    c.send(ScriptServer::head("200 OK", "Content-Length: 1000\r\n") + body.substr(0, 10));
    c.stall();
  } else {
    whole();
  }
}

TEST_F(TransferTest, EachAnswerEndsTheRecordAsItShould) {
  ScriptServer server(script);
  const std::string token = "?X-Plex-Token=secret-token";
  struct Case {
    const char* path;
    const char* partial_before;  // bytes in the partial file before the start, or null
    DownloadStatus status;
    std::string error;           // exact, or a prefix when it ends in "…"
    std::string partial_after;   // bytes left in the partial file
    std::string file_after;      // the target's bytes
  };
  const std::string junk(400, 'j');
  const std::vector<Case> cases = {
      {"/404", nullptr, DownloadStatus::Failed, "The server could not provide this file (404 Not Found).", "", ""},
      {"/500", nullptr, DownloadStatus::Failed, "The server could not provide this file (500 Internal Server Error).", "", ""},
      {"/503", nullptr, DownloadStatus::Failed, "The server could not provide this file (503 Service Unavailable).", "", ""},
      {"/499", nullptr, DownloadStatus::Failed, "The server could not provide this file (499 <unknown status code>).", "", ""},
      {"/401", nullptr, DownloadStatus::Failed, "The server does not allow downloads for this account.", "", ""},
      {"/403", nullptr, DownloadStatus::Failed, "The server does not allow downloads for this account.", "", ""},
      {"/204", nullptr, DownloadStatus::Failed, "The server could not provide this file (204 No Content).", "", ""},
      {"/wrong-range", junk.c_str(), DownloadStatus::Failed, "The server sent a different part of the file than was asked for.", junk, ""},
      {"/ignores-range", junk.c_str(), DownloadStatus::Completed, "", "", body_of("/ignores-range")},
      {"/short", nullptr, DownloadStatus::Failed, "The transfer ended early. Resume to continue.", body_of("/short").substr(0, 999), ""},
      {"/no-length", nullptr, DownloadStatus::Completed, "", "", body_of("/no-length")},
      {"/empty", nullptr, DownloadStatus::Completed, "", "", ""},
      {"/redirect", nullptr, DownloadStatus::Completed, "", "", body_of("/ignores-range")},
      {"/loop", nullptr, DownloadStatus::Failed, "Could not reach the server: …", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string id = std::string("case") + c.path;
    const fs::path target = folder / "Cases" / (std::string(c.path + 1) + ".mkv");
    if (c.partial_before) {  // left by an earlier start of the record
      write_file(partial_path(target), c.partial_before);
      const std::uint64_t held = std::strlen(c.partial_before);
      downloads->put_first(with_own_files(Item{id, target.string(), 0, held, DownloadStatus::Paused, {}, nullptr, 1, 0, std::nullopt}));
    }
    start(id, server.url(c.path) + token, "Cases", std::string(c.path + 1) + ".mkv");
    Item item = wait_for(id, [](const Item& i) { return i.status == DownloadStatus::Completed || i.status == DownloadStatus::Failed; });
    EXPECT_EQ(item.status, c.status);
    if (c.error.ends_with("…")) {
      EXPECT_TRUE(item.error && item.error->starts_with(c.error.substr(0, c.error.size() - 3))) << item.error.value_or("none");
    } else {
      EXPECT_EQ(item.error.value_or(""), c.error);
    }
    EXPECT_EQ(read_file(partial_path(target)), c.partial_after);
    EXPECT_EQ(read_file(target), c.file_after);
    // What the record says it holds: the film, or what its partial file holds.
    EXPECT_EQ(item.received, fs::exists(target) ? c.file_after.size() : c.partial_after.size());
    EXPECT_EQ(fs::exists(target), c.status == DownloadStatus::Completed);
    wait_until_job_ended(id);
  }
  for (const auto& r : server.requests()) EXPECT_EQ(r.user_agent, "Lumaret");
  EXPECT_EQ(read_file(records_path()).find("secret-token"), std::string::npos);
  expect_saved_list();
}

TEST_F(TransferTest, ABodyThatEndedEarlyResumesFromWhereItStopped) {
  ScriptServer server(script);
  start("short", server.url("/short"), "S", "s.mkv");
  wait_for_status("short", DownloadStatus::Failed);
  wait_until_job_ended("short");
  EXPECT_TRUE(download_resume(*app, "short", server.url("/short-rest")).is_ok());
  wait_for_status("short", DownloadStatus::Completed);
  EXPECT_EQ(read_file(folder / "S" / "s.mkv"), body_of("/short"));
  EXPECT_EQ(server.requests().back().range, "bytes=999-");
}

TEST_F(TransferTest, TwoTransfersAtMostAndRemovalStopsAndDeletesQueuedAndRunningDownloads) {
  ScriptServer server(script);
  start("a", server.url("/hold/a"), "A", "a.mkv");
  start("b", server.url("/hold/b"), "B/Season 1", "b.mkv");
  start("c", server.url("/hold/c"), "C", "c.mkv");
  ASSERT_TRUE(server.wait_for_requests(2));
  wait_for_status("a", DownloadStatus::Downloading);
  wait_for_status("b", DownloadStatus::Downloading);
  // Nothing frees a slot, so the third stays in line however long it is given.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(downloads->find("c")->status, DownloadStatus::Queued);

  // Removing a running download stops it and deletes its files and emptied folders.
  EXPECT_TRUE(download_remove(*app, "b", true).is_ok());
  EXPECT_FALSE(downloads->find("b"));
  EXPECT_FALSE(fs::exists(folder / "B"));
  EXPECT_TRUE(fs::exists(folder));
  ASSERT_TRUE(app->wait_for_event([](const testing::Event& e) { return e.name == "download-removed" && e.payload == "b"; }));

  // Its slot goes to the download that waited.
  ASSERT_TRUE(server.wait_for_requests(3));
  EXPECT_EQ(server.requests()[2].path, "/hold/c");

  // Removing a queued download: it never asks the server anything.
  start("d", server.url("/hold/d"), "D", "d.mkv");
  EXPECT_EQ(downloads->find("d")->status, DownloadStatus::Queued);
  EXPECT_TRUE(download_remove(*app, "d", true).is_ok());
  EXPECT_FALSE(fs::exists(folder / "D"));

  server.release();
  wait_for_status("a", DownloadStatus::Completed);
  wait_for_status("c", DownloadStatus::Completed);
  EXPECT_EQ(read_file(folder / "A" / "a.mkv"), body_of("/hold/a"));
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_FALSE(downloads->find("d"));
  expect_saved_list();
}

// A running download whose files lie outside every download folder (its record is from a run
// whose folders are forgotten): the removal is refused before anything stops, and the download
// runs on to its end.
TEST_F(TransferTest, ARemovalThatCannotDeleteARunningDownloadIsRefusedBeforeItStops) {
  ScriptServer server(script);
  const fs::path outside = root / "Elsewhere" / "x.mkv";
  fs::create_directories(outside.parent_path());
  write_file(records_path(), pretty_records({Item{"x", outside.string(), 0, 0, DownloadStatus::Paused, std::nullopt, nullptr, 1, 0,
                                                  OwnFiles{}}}));
  load_downloads(*app);
  ASSERT_TRUE(download_resume(*app, "x", server.url("/hold/x")).is_ok());
  wait_for("x", [](const Item& i) { return i.received == 100; });

  Outcome refused = download_remove(*app, "x", true);
  ASSERT_FALSE(refused.is_ok());
  EXPECT_EQ(refused.error(), "The download was not removed: " + partial_path(outside).string() +
                                 " lies outside every download folder Lumaret has used, so it was not deleted.");
  ASSERT_EQ(status_name(downloads->find("x")->status), "downloading");
  server.release();
  wait_for_status("x", DownloadStatus::Completed);
  EXPECT_EQ(read_file(outside), body_of("/hold/x"));
}

// A file that comes to a download's media or partial path while it waits for a free slot: its
// transfer asks the server nothing, leaves the file as it was, and says so.
TEST_F(TransferTest, AFileThatComesWhileADownloadWaitsStopsItsTransferBeforeItAsks) {
  ScriptServer server(script);
  const std::string mine = "the user's own film";
  for (const bool partial : {false, true}) {
    SCOPED_TRACE(partial ? "partial file" : "media file");
    const std::string n = partial ? "2" : "1";
    const std::size_t asked = server.requests().size();
    start("a" + n, server.url("/hold/a" + n), "A" + n, "a.mkv");
    start("b" + n, server.url("/hold/b" + n), "B" + n, "b.mkv");
    ASSERT_TRUE(server.wait_for_requests(asked + 2));
    start("c" + n, server.url("/c"), "C" + n, "c.mkv");
    const fs::path film = folder / ("C" + n) / "c.mkv", user = partial ? partial_path(film) : film;
    write_file(user, mine);
    server.release("/hold/a" + n);
    server.release("/hold/b" + n);

    EXPECT_EQ(wait_for_status("c" + n, DownloadStatus::Failed).error,
              "The download cannot go on: " + user.string() +
                  " already exists and is not one of the downloads Lumaret lists. Move or rename it, then resume the download.");
    EXPECT_EQ(read_file(user), mine);
    wait_for_status("a" + n, DownloadStatus::Completed);
    wait_for_status("b" + n, DownloadStatus::Completed);
    for (const auto& request : server.requests()) EXPECT_NE(request.path, "/c");
  }
}

// A transfer creates its partial file just before its record is saved, so a program that ended
// in between leaves an empty partial file that no record names. It holds nothing to lose: the
// resume after the restart and a new start both take it over.
TEST_F(TransferTest, AnEmptyPartialFileThatNoRecordNamesIsTakenOver) {
  ScriptServer server(script);
  const fs::path resumed = folder / "R" / "r.mkv", started = folder / "S" / "s.mkv";
  write_file(partial_path(resumed), "");
  write_file(records_path(), pretty_records({Item{"r", resumed.string(), 0, 0, DownloadStatus::Paused, "interrupted", nullptr, 1, 0,
                                                  OwnFiles{}}}));
  load_downloads(*app);
  Outcome resume = download_resume(*app, "r", server.url("/r"));
  ASSERT_TRUE(resume.is_ok()) << resume.error();
  write_file(partial_path(started), "");
  start("s", server.url("/s"), "S", "s.mkv");

  wait_for_status("r", DownloadStatus::Completed);
  wait_for_status("s", DownloadStatus::Completed);
  EXPECT_EQ(read_file(resumed), body_of("/r"));
  EXPECT_EQ(read_file(started), body_of("/s"));
}

TEST_F(TransferTest, ABodyThatGoesQuietShowsWhatWasReceivedAndThenASpeedOfZero) {
  // The body comes a few bytes at a time until the page has been shown a speed, then nothing: the
  // page still learns of the last bytes, and the speed drops to 0 instead of staying on screen.
  // Each state is held until it is read, so no moment of the transfer's clock decides.
  const std::string body = random_bytes(100000, 7);
  std::atomic<bool> flowing = true;
  std::atomic<std::size_t> sent = 0;
  ScriptServer server([&](ScriptConnection& c) {
    c.send(ScriptServer::head("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n"));
    std::size_t at = 0;
    for (; flowing && at + 10 < body.size(); at += 10) {
      c.send(body.substr(at, 10));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sent = at;
    c.stall();
    c.send(body.substr(at));
  });
  start("q", server.url("/q"), "Q", "q.mkv");
  ASSERT_TRUE(app->wait_for_event(
      [](const testing::Event& e) { return e.name == "download" && e.payload.at("id") == "q" && e.payload.at("speed") > 0; }, 60))
      << "no speed shown while the body came";
  flowing = false;
  for (int i = 0; i < 6000 && sent == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GT(sent.load(), 0u) << "the server did not stop sending";
  wait_for("q", [&](const Item& i) { return i.status == DownloadStatus::Downloading && i.received == sent && i.speed == 0 && i.total == body.size(); });
  ASSERT_TRUE(app->wait_for_event([&](const testing::Event& e) {
    return e.name == "download" && e.payload.at("id") == "q" && e.payload.at("received") == sent.load() && e.payload.at("speed") == 0;
  }));
  expect_saved_list();
  server.release();
  wait_for_status("q", DownloadStatus::Completed);
  EXPECT_TRUE(read_file(folder / "Q" / "q.mkv") == body) << "the file holds the body";
}

TEST_F(TransferTest, StoppingEveryJobAtTheEndWritesOutWhatWasReceivedAndLeavesTheRecordsToResume) {
  ScriptServer server(script);
  start("a", server.url("/hold/a"), "A", "a.mkv");
  start("b", server.url("/hold/b"), "B", "b.mkv");
  start("c", server.url("/hold/c"), "C", "c.mkv");
  ASSERT_TRUE(server.wait_for_requests(2));
  // The first 100 bytes come with the head; they are received but still gathered in memory.
  wait_for("a", [](const Item& i) { return i.status == DownloadStatus::Downloading && i.received == 100; });
  wait_for("b", [](const Item& i) { return i.status == DownloadStatus::Downloading && i.received == 100; });
  EXPECT_EQ(fs::file_size(folder / "A" / "a.mkv.part"), 0u);

  const auto began = std::chrono::steady_clock::now();
  stop_all_jobs(*app, std::chrono::seconds(10));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  for (const char* id : {"a", "b", "c"}) EXPECT_FALSE(job_running(id)) << id;
  EXPECT_EQ(read_file(folder / "A" / "a.mkv.part"), body_of("/hold/a").substr(0, 100));
  EXPECT_EQ(read_file(folder / "B" / "b.mkv.part"), body_of("/hold/b").substr(0, 100));
  EXPECT_EQ(server.requests().size(), 2u) << "the queued download never started";
  // Nothing is recorded as paused or failed: the next start's load marks them interrupted. The
  // record file says how much each partial file holds, also where its identity does not change
  // with its writes (a drive that keeps birth times): the next start shows that.
  EXPECT_EQ(downloads->find("a")->status, DownloadStatus::Downloading);
  EXPECT_EQ(downloads->find("c")->status, DownloadStatus::Queued);
  ASSERT_TRUE(regular_file_at(folder / "A" / "a.mkv.part")->born != 0) << "this drive keeps no birth times";
  auto saved = read_records(read_file(records_path()));
  ASSERT_TRUE(saved);
  for (const Item& record : *saved) {
    EXPECT_EQ(record.received, record.id == "c" ? 0u : 100u) << record.id;
  }
  server.release();
}

// An orderly end while the answer holds after some bytes: the record file, read as the next start
// reads it, says how many the partial file holds. Bytes still gathered in memory; exactly one
// piece, saved as it reached the disk; a piece and some more.
TEST_F(TransferTest, AnOrderlyEndLeavesTheRecordSayingWhatThePartialFileHolds) {
  constexpr std::size_t kPiece = 1 << 20;  // what the transfer gathers before it writes
  const std::string media = random_bytes(3 * kPiece, 31);
  ScriptServer server([&](ScriptConnection& c) {
    const std::size_t held = std::stoull(c.request().path.substr(1));
    c.send(ScriptServer::head("200 OK", "Content-Length: " + std::to_string(media.size()) + "\r\n") + media.substr(0, held));
    c.stall();
  });
  for (const std::size_t held : {std::size_t{100}, kPiece, kPiece + 100}) {
    SCOPED_TRACE(held);
    const std::string id = "held-" + std::to_string(held);
    start(id, server.url("/" + std::to_string(held)), id, "film.mkv");
    wait_for(id, [&](const Item& i) { return i.received == held; });
    stop_all_jobs(*app, std::chrono::seconds(10));
    ASSERT_FALSE(job_running(id));
    const fs::path partial = folder / id / "film.mkv.part";
    ASSERT_TRUE(read_file(partial) == media.substr(0, held)) << "the partial file holds " << fs::file_size(partial) << " bytes";

    testing::FakeShellApp next(root);
    next.states().manage<Downloads>();
    load_downloads(next);
    const auto loaded = downloads_state(next).find(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->received, held);
    EXPECT_EQ(loaded->total, media.size());
    EXPECT_EQ(loaded->error, "interrupted");
  }
  server.release();
}

class StallTest : public TransferTest {
 protected:
  StallTest() : TransferTest(DownloadsOptions{std::chrono::seconds(2), {}}) {}
};

TEST_F(StallTest, AStalledBodyFailsAndFreesItsSlot) {
  ScriptServer server(script);
  start("s1", server.url("/stall?1"), "S1", "s.mkv");
  start("s2", server.url("/stall?2"), "S2", "s.mkv");
  start("fine", server.url("/fine"), "F", "f.mkv");
  EXPECT_EQ(downloads->find("fine")->status, DownloadStatus::Queued);
  for (const char* id : {"s1", "s2"}) {
    Item failed = wait_for_status(id, DownloadStatus::Failed);
    EXPECT_TRUE(failed.error->starts_with("The transfer was interrupted: ")) << *failed.error;
    EXPECT_EQ(read_file(folder / (id[1] == '1' ? "S1" : "S2") / "s.mkv.part"), body_of("/stall").substr(0, 10));
  }
  wait_for_status("fine", DownloadStatus::Completed);
  EXPECT_EQ(read_file(folder / "F" / "f.mkv"), body_of("/fine"));
  server.release();
}

}  // namespace
}  // namespace lumaret::downloads
