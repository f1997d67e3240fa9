/*
 * Tests the embedded asset table and its lookup: how request paths map to entries, which paths get
 * nothing, how identical files share data, how decoded bytes are kept for reuse within a size
 * budget, how content types are chosen, and that the embedding tool rejects an export without
 * pages. Expected bytes are read from the fixture site on disk, so each check compares
 * decompressed table data with the file that the table was built from.
 */
#include "framework/assets.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace q7::testing {
// Declared here and defined in another translation unit; it holds the fixture site's files, as the
// byte comparisons below assume.
extern const fw::AssetTable fixture_assets;
}

namespace q7::fw {
namespace {

// Reads one fixture file whole in binary mode; a file that cannot be opened reads as an empty
// string.
std::string fixture_bytes(const std::string& key) {
  std::ifstream in(std::string(Q7_FIXTURE_SITE) + key, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ResolveCase {
  std::string request;
  // Key of the entry expected to answer; nullopt means the request must get no entry at all.
  std::optional<std::string> served_key;
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, AnswersWithTheRightEntry) {
  AssetSet set(q7::testing::fixture_assets);
  const auto& c = GetParam();
  auto asset = set.resolve(c.request);
  if (!c.served_key) {
    // The streamed message is only evaluated when the check fails, which is when an asset is
    // present, so asset->key is read only when there is one.
    EXPECT_FALSE(asset.has_value()) << c.request << " was answered with " << asset->key;
    return;
  }
  ASSERT_TRUE(asset.has_value()) << c.request;
  EXPECT_EQ(asset->key, *c.served_key);
  EXPECT_EQ(asset->bytes, fixture_bytes(*c.served_key));
}

// These cases show that an exact key answers as is, that a bare path also finds its .html file or
// its folder's index.html, and that an unknown path falls back to /index.html. A query or fragment
// is cut at whichever comes first, and percent escapes are decoded before the lookup, so
// /icons/with%20space.txt finds the key with a real space.
INSTANTIATE_TEST_SUITE_P(
    LookupOrder, ResolveTest,
    ::testing::Values(
        ResolveCase{"/index.html", "/index.html"}, ResolveCase{"/", "/index.html"},
        ResolveCase{"/admin", "/admin.html"}, ResolveCase{"/admin/login", "/admin/login.html"},
        ResolveCase{"/sub", "/sub/index.html"}, ResolveCase{"/no/such/page", "/index.html"},
        ResolveCase{"/admin.html?tab=users#top", "/admin.html"},
        ResolveCase{"/admin#frag?x", "/admin.html"},
        ResolveCase{"/icons/with%20space.txt", "/icons/with space.txt"},
        ResolveCase{"/%61dmin", "/admin.html"}, ResolveCase{"/api/version", "/api/version"},
        ResolveCase{"/empty.txt", "/empty.txt"}));

// Each of these must get nothing, not the /index.html fallback: dot segments, plain or escaped in
// either case, a NUL raw or escaped (the explicit length keeps the raw one), malformed or cut-off
// escapes, a path without a leading slash, the empty request, escaped backslashes, and a path of
// 100,001 characters.
INSTANTIATE_TEST_SUITE_P(
    UnusablePaths, ResolveTest,
    ::testing::Values(ResolveCase{"/../index.html", std::nullopt},
                      ResolveCase{"/%2e%2e/%2e%2e/etc/passwd", std::nullopt},
                      ResolveCase{"/%2E%2E", std::nullopt},
                      ResolveCase{"/admin/./login", std::nullopt},
                      ResolveCase{"/a%00b", std::nullopt},
                      ResolveCase{std::string("/a\0b", 4), std::nullopt},
                      ResolveCase{"/%zz", std::nullopt}, ResolveCase{"/%4", std::nullopt},
                      ResolveCase{"/%", std::nullopt}, ResolveCase{"index.html", std::nullopt},
                      ResolveCase{"", std::nullopt}, ResolveCase{"/a%5c..%5cb", std::nullopt},
                      ResolveCase{"/" + std::string(100000, 'a'), std::nullopt}));

// Two keys with equal content point at the same compressed data, and both decode to the file's
// bytes.
TEST(AssetSetTest, IdenticalFilesAreStoredOnceAndReadAlike) {
  const AssetTable& table = q7::testing::fixture_assets;
  const AssetEntry* a = nullptr;
  const AssetEntry* b = nullptr;
  for (std::size_t i = 0; i < table.count; ++i) {
    if (std::string(table.entries[i].key) == "/favicon.ico") a = &table.entries[i];
    if (std::string(table.entries[i].key) == "/icons/favicon.ico") b = &table.entries[i];
  }
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->data, b->data);
  AssetSet set(table);
  EXPECT_EQ(set.get("/favicon.ico"), set.get("/icons/favicon.ico"));
  EXPECT_EQ(*set.get("/favicon.ico"), fixture_bytes("/favicon.ico"));
}

TEST(AssetSetTest, KeysAreEveryFileOnceInByteOrder) {
  const AssetTable& table = q7::testing::fixture_assets;
  // The fixture site has 12 files; strictly increasing keys mean they are sorted by byte value
  // with no key twice.
  EXPECT_EQ(table.count, 12u);
  for (std::size_t i = 1; i < table.count; ++i)
    EXPECT_LT(std::string(table.entries[i - 1].key), std::string(table.entries[i].key));
}

TEST(AssetSetTest, CorruptOrMissingEntryGivesNothing) {
  // An entry whose data does not decompress gives nothing from get, and resolve falls back to no
  // other answer either. A table with zero entries resolves nothing.
  static const unsigned char garbage[] = {0xde, 0xad, 0xbe, 0xef};
  static const AssetEntry entries[] = {{"/index.html", garbage, sizeof garbage, 10}};
  const AssetTable table{entries, 1};
  AssetSet set(table);
  EXPECT_FALSE(set.get("/index.html").has_value());
  EXPECT_FALSE(set.resolve("/").has_value());
  static const AssetEntry none[] = {{nullptr, nullptr, 0, 0}};
  AssetSet empty(AssetTable{none, 0});
  EXPECT_FALSE(empty.resolve("/").has_value());
}

TEST(RecentAssetsTest, ARepeatedSmallEntryIsDecodedOnceAndTheOldestIsLetGo) {
  AssetSet set(q7::testing::fixture_assets);
  // decoded tells whether this call decompressed the entry or reused bytes kept from an earlier
  // call.
  RecentAssets recent;
  auto first = recent.resolve(set, "/style.css");
  auto again = recent.resolve(set, "/style.css");
  ASSERT_TRUE(first.asset && again.asset);
  EXPECT_TRUE(first.decoded);
  EXPECT_FALSE(again.decoded);
  EXPECT_EQ(again.asset->bytes, fixture_bytes("/style.css"));
  EXPECT_EQ(again.asset->key, "/style.css");
  // Other entries asked for in between leave it kept; a path not found keeps nothing.
  for (const char* other : {"/admin", "/admin/login", "/api/version", "/favicon.ico"})
    EXPECT_TRUE(recent.resolve(set, other).decoded) << other;
  // After four other entries have been decoded, /style.css is still kept.
  EXPECT_FALSE(recent.resolve(set, "/style.css").decoded);
  // A path that resolve refuses yields no asset, so there is nothing to keep.
  EXPECT_FALSE(recent.resolve(set, "/%zz").asset);
}

// The nine 30,000-byte entries are decoded in turn. The test expects the first eight to fit: 8 ×
// 30,000 = 240,000 bytes stay within the budget, while the ninth brings the total to 270,000. That
// pushes out /a.js, the oldest, and leaves /b.js kept.
TEST(RecentAssetsTest, TheOldestKeptEntriesGoOnceTheBudgetIsSpent) {
  // 30,000 bytes of "b", compressed: nine of them outgrow the budget.
  static const unsigned char mid[] = {0x1f, 0x2f, 0x75, 0xf8, 0x25, 0xc4, 0xe2,
                                      0xb1, 0x40, 0x20, 0x9d, 0x0d, 0x00};
  static const AssetEntry entries[] = {{"/a.js", mid, sizeof mid, 30000, "text/javascript"},
                                       {"/b.js", mid, sizeof mid, 30000, "text/javascript"},
                                       {"/c.js", mid, sizeof mid, 30000, "text/javascript"},
                                       {"/d.js", mid, sizeof mid, 30000, "text/javascript"},
                                       {"/e.js", mid, sizeof mid, 30000, "text/javascript"},
                                       {"/f.js", mid, sizeof mid, 30000, "text/javascript"},
                                       {"/g.js", mid, sizeof mid, 30000, "text/javascript"},
                                       {"/h.js", mid, sizeof mid, 30000, "text/javascript"},
                                       {"/i.js", mid, sizeof mid, 30000, "text/javascript"}};
  AssetSet set(AssetTable{entries, 9});
  RecentAssets recent;
  for (const char* key :
       {"/a.js", "/b.js", "/c.js", "/d.js", "/e.js", "/f.js", "/g.js", "/h.js", "/i.js"})
    ASSERT_TRUE(recent.resolve(set, key).decoded) << key;
  EXPECT_EQ(recent.resolve(set, "/i.js").asset->bytes, std::string(30000, 'b'));
  EXPECT_FALSE(recent.resolve(set, "/b.js").decoded);
  EXPECT_TRUE(recent.resolve(set, "/a.js").decoded);
}

// A 70,000-byte entry is decompressed on every request: it is never kept, even while the budget is
// unused.
TEST(RecentAssetsTest, ALargeEntryIsNeverKept) {
  // 70,000 bytes of "a", compressed.
  static const unsigned char big[] = {0x5f, 0x6f, 0x11, 0x81, 0x5f, 0x22, 0x2c,
                                      0x1e, 0x0b, 0x04, 0x52, 0x12, 0x02, 0x00};
  static const AssetEntry entries[] = {{"/index.html", big, sizeof big, 70000, "text/html"}};
  AssetSet set(AssetTable{entries, 1});
  RecentAssets recent;
  auto first = recent.resolve(set, "/index.html");
  ASSERT_TRUE(first.asset);
  EXPECT_EQ(first.asset->bytes, std::string(70000, 'a'));
  EXPECT_TRUE(recent.resolve(set, "/index.html").decoded);
}

TEST(AssetSetTest, EmbeddedPageSetServesTheTaskPage) {
  // Runs against the real embedded pages, not the fixture, so it fails if the embedded export
  // lacks an index page or if an entry's stored size disagrees with its data.
  AssetSet set(q7::assets::embedded_assets);
  ASSERT_GT(set.size(), 0u);
  auto root = set.resolve("/");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->key, "/index.html");
  EXPECT_EQ(root->content_type, "text/html; charset=utf-8");
  EXPECT_NE(root->bytes.find("<html"), std::string::npos);
  // Every entry decompresses to its recorded size.
  const AssetTable& table = set.table();
  for (std::size_t i = 0; i < table.count; ++i) {
    auto bytes = set.get(table.entries[i].key);
    ASSERT_TRUE(bytes.has_value()) << table.entries[i].key;
    EXPECT_EQ(bytes->size(), table.entries[i].original_size);
  }
}

// Files without an extension get a type from their content: markup is served as HTML, JSON as
// JSON, and other text as plain text.
TEST(ContentTypeTest, AFileWithoutExtensionIsServedAsWhatItHolds) {
  AssetSet set(q7::testing::fixture_assets);
  const std::pair<const char*, const char*> cases[] = {
      {"/api/landing", "text/html; charset=utf-8"},
      {"/api/version", "application/json"},
      {"/api/notes", "text/plain; charset=utf-8"},
  };
  for (const auto& [path, type] : cases) {
    auto asset = set.resolve(path);
    ASSERT_TRUE(asset.has_value()) << path;
    EXPECT_EQ(asset->key, path);
    EXPECT_EQ(asset->content_type, type) << path;
  }
  // The two-argument form sniffs the given bytes: binary-looking data is application/octet-stream,
  // empty data counts as text, and a leading byte-order mark and spaces are skipped before JSON is
  // recognised.
  EXPECT_EQ(content_type_for("/blob", std::string("\x89PNG\0\0", 6)), "application/octet-stream");
  EXPECT_EQ(content_type_for("/empty", ""), "text/plain; charset=utf-8");
  EXPECT_EQ(content_type_for("/bom", "\xEF\xBB\xBF  [1]"), "application/json");
}

// The embedder refuses to build a binary without its pages.
TEST(EmbedderTest, FailsWithoutAnExportToEmbed) {
  namespace fs = std::filesystem;
  // The directory name carries the process id, so concurrent runs do not share files.
  const fs::path work = fs::temp_directory_path() / ("q7-embed-" + std::to_string(::getpid()));
  fs::create_directories(work / "empty");
  fs::create_directories(work / "no-index");
  std::ofstream(work / "no-index" / "style.css") << "body{}";
  // Runs the embedding tool from source into out after removing any earlier output. It returns the
  // exit status, or -1 when the tool did not exit normally (for example on a signal), and whether
  // out exists.
  auto embed = [&](const fs::path& source) {
    const fs::path out = work / "table.cpp";
    fs::remove(out);
    const std::string command = std::string(Q7_EMBED_ASSETS) + " '" + source.string() + "' '" +
                                out.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, fs::exists(out));
  };
  // A missing directory, an empty one and one without index.html must each fail and write no
  // output file.
  for (const char* source : {"missing", "empty", "no-index"}) {
    const auto [code, written] = embed(work / source);
    EXPECT_NE(code, 0) << source;
    EXPECT_FALSE(written) << source;
  }
  // The fixture site embeds without error, so the failures above come from their inputs.
  EXPECT_EQ(embed(Q7_FIXTURE_SITE), std::make_pair(0, true));
  fs::remove_all(work);
}

// Extensions are matched regardless of case (/ICON.PNG), a space in a name does not matter, and an
// unknown extension is served as binary.
TEST(ContentTypeTest, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/_next/static/chunks/a.js", "text/javascript; charset=utf-8"},
      {"/_next/static/css/a.css", "text/css; charset=utf-8"},
      {"/admin.txt", "text/plain; charset=utf-8"},
      {"/icons/q7-logo.svg", "image/svg+xml"},
      {"/icons/1080 - Edited.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/icons/site.webmanifest", "application/manifest+json"},
      {"/version.json", "application/json"},
      {"/ICON.PNG", "image/png"},
      {"/blob.bin", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

}  // namespace
}  // namespace q7::fw
