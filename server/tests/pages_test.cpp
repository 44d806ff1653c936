// The pages' build served beside api/: the backend meta element, the
// content security policy, types, and nothing outside the folder.
#include <gtest/gtest.h>

#include <fstream>

#include "pages.hpp"
#include "test_server.hpp"

namespace vesko::server::test {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders first, so fixtures can be written at any depth; binary mode
// writes the bytes exactly as given.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Four cases. An empty content attribute is filled in place. An existing tag with other letter
// case, attribute order, quoting and a self-closing slash is rewritten in the canonical form. A
// head without the tag gains one right after its opening tag, which keeps its attributes. With no
// head at all the tag goes at the very front, and quotes and angle brackets in the value become
// entities, so the value cannot close the attribute.
TEST(BackendMeta, FilledReplacedOrAdded) {
  EXPECT_EQ(fill_backend_meta(R"(<head><meta name="vesko-backend" content=""></head>)", "."),
            R"(<head><meta name="vesko-backend" content="."></head>)");
  EXPECT_EQ(fill_backend_meta("<head><META content='x' NAME='vesko-backend' /><title>t</title></head>", "."),
            R"(<head><meta name="vesko-backend" content="."><title>t</title></head>)");
  EXPECT_EQ(fill_backend_meta(R"(<html><head lang="en"><title>t</title>)", "https://s.example"),
            R"(<html><head lang="en"><meta name="vesko-backend" content="https://s.example"><title>t</title>)");
  EXPECT_EQ(fill_backend_meta("<p>", R"("><script>x</script>)"),
            R"(<meta name="vesko-backend" content="&quot;&gt;&lt;script&gt;x&lt;/script&gt;"><p>)");
}

// Each test gets a fresh server whose pages folder holds two HTML pages, a script, a binary
// module, a hidden file and a symlink; secret.txt sits beside the folder, so any request that
// escapes it would show "outside".
class Pages : public ::testing::Test {
 protected:
  Pages() {
    fs::path pages = server.dir() / "pages";
    write(pages / "index.html",
          R"(<!doctype html><html><head><meta name="vesko-backend" content=""><title>Vesko Map</title></head></html>)");
    write(pages / "editor.html", "<!doctype html><html><head><title>Editor</title></head></html>");
    write(pages / "assets" / "app.js", "console.log(1)");
    // The length argument keeps the embedded NUL bytes, which a plain C string would cut off at
    // the first one; the wasm test then checks that all 8 bytes arrive.
    write(pages / "core.wasm", std::string("\0asm\1\0\0\0", 8));
    write(pages / ".env", "SECRET=1");
    write(server.dir() / "secret.txt", "outside");
    // The link's own path lies inside the folder while its target does not, so a check on the
    // requested path text alone would not keep the target hidden.
    fs::create_symlink(server.dir() / "secret.txt", pages / "assets" / "link.txt");
  }
  // public_base "." is the value the meta tag must carry in the served pages.
  TestServer server{[](ServerOptions& o) { o.public_base = "."; }, false};
  Client browser = server.client();
};

TEST_F(Pages, ViewerAndEditorPointAtThisServerUnderThePolicy) {
  Reply index = browser.get("/");
  EXPECT_EQ(index.status, 200);
  // The file on disk has an empty content, so finding "." proves the server fills it in as it
  // serves the page.
  EXPECT_NE(index.body.find(R"(<meta name="vesko-backend" content=".">)"), std::string::npos);
  EXPECT_EQ(index.header("Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: veskoconfig: http://veskoconfig.localhost; "
            "connect-src 'self' ipc: http://ipc.localhost veskoconfig: http://veskoconfig.localhost; frame-src 'self'");
  EXPECT_EQ(index.header("Content-Type"), "text/html; charset=utf-8");
  // "/" and "/index.html" must give the same filled page.
  EXPECT_EQ(browser.get("/index.html").body, index.body);

  Reply editor = browser.get("/editor.html");
  // editor.html has no meta tag on disk, so the tag must be inserted directly after <head>.
  EXPECT_NE(editor.body.find(R"(<head><meta name="vesko-backend" content=".">)"), std::string::npos);
}

TEST_F(Pages, AssetsCarryTheirTypes) {
  EXPECT_EQ(browser.get("/assets/app.js").header("Content-Type"), "text/javascript; charset=utf-8");
  Reply wasm = browser.get("/core.wasm");
  EXPECT_EQ(wasm.header("Content-Type"), "application/wasm");
  EXPECT_EQ(wasm.body.size(), 8u);
}

TEST_F(Pages, NothingOutsideTheFolderNorHiddenIsServed) {
  // Plain, percent-encoded and backslash traversals, a dotfile, the symlink, a missing file and a
  // bare folder path; each must end in 404 or 400, and no body may leak either secret.
  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/assets/..%2f..%2fsecret.txt", "/.env",
                           "/assets/link.txt", "/missing.html", "/assets/", "/..%5csecret.txt"}) {
    Reply r = browser.get(path);
    EXPECT_TRUE(r.status == 404 || r.status == 400) << path << " " << r.status;
    EXPECT_EQ(r.body.find("outside"), std::string::npos) << path;
    EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << path;
  }
  // The pages are served for reading only: a POST to an existing page gets 405, not 404.
  EXPECT_EQ(browser.post("/index.html", "x").status, 405);
}

// With default options there is no pages build, so "/" is 404 while the API still answers.
TEST(PagesMissing, TheApiWorksWithoutAPagesBuild) {
  TestServer server({}, false);
  EXPECT_EQ(server.client().get("/").status, 404);
  EXPECT_EQ(server.client().get("/api/health").json(), (Json{{"status", "ok"}, {"database", "sqlite"}}));
}

}  // namespace
}  // namespace vesko::server::test
