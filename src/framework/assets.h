#pragma once
// The embedded page set: look-up of a request path and decompression of its entry.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/asset_table.h"

namespace q7::fw {

struct Asset {
  std::string key;  // the entry that answered, e.g. "/admin.html"
  std::string content_type;
  std::string bytes;            // decompressed
  std::size_t stored_size = 0;  // compressed, as embedded
};

// The path part of a request (no scheme or host): query and fragment dropped, then
// percent-decoded. Empty for what can never name an entry: no leading "/", a broken
// escape, NUL, a "." or ".." segment, an overlong path.
std::optional<std::string> normalize_request_path(std::string_view raw_path);

// Content type by the key's file extension; a file without one by its first bytes
// (markup, JSON, other text or binary data).
std::string content_type_for(std::string_view key, std::string_view bytes = {});

class AssetSet {
 public:
  explicit AssetSet(const AssetTable& table) : table_(table) {}

  // The entry of exactly this key, decompressed; empty when absent or corrupt.
  std::optional<std::string> get(std::string_view key) const;
  // Answers a request path: the path, path + ".html", path + "/index.html", then
  // "/index.html". Empty when the path is unusable or the set has no index page.
  std::optional<Asset> resolve(std::string_view raw_path) const;
  std::size_t size() const { return table_.count; }
  const AssetTable& table() const { return table_; }

 private:
  const AssetEntry* find(std::string_view key) const;
  AssetTable table_;  // two words: pointer and count
};

// The last few small entries served, kept decoded: a page asks for some files twice
// in a row (a preloaded script, then its script tag), and decoding them again would
// sit on the page's start-up. Large entries are never kept, so memory stays flat.
class RecentAssets {
 public:
  // A page load's preloads come back after the rest of its scripts have been asked for.
  static constexpr std::size_t kMaxEntryBytes = 32 * 1024;
  static constexpr std::size_t kMaxKeptBytes = 256 * 1024;

  struct Served {
    std::shared_ptr<const Asset> asset;
    bool decoded = false;  // false when it came from the kept entries
  };

  // As AssetSet::resolve; a kept entry answers the same path without decoding.
  Served resolve(const AssetSet& set, std::string_view raw_path);
  // The two halves of resolve, for a caller that decodes elsewhere: the kept entry of
  // this path (none when it was not kept), and keeping an entry just decoded for it.
  std::shared_ptr<const Asset> find(std::string_view raw_path);
  void keep(std::string_view raw_path, std::shared_ptr<const Asset> asset);

 private:
  struct Kept {
    std::string path;
    std::shared_ptr<const Asset> asset;
  };
  std::vector<Kept> kept_;  // most recent last
  std::size_t kept_bytes_ = 0;
};

}  // namespace q7::fw
