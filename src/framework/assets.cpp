/*
 * Serves the embedded brotli-compressed assets by request path. A raw path is percent-decoded and
 * checked. It is then tried as it stands, with ".html", as a directory index and finally as the
 * root index page. The first key found in the sorted table is decompressed and typed from the
 * entry, from its extension or from a sniff of its bytes. RecentAssets keeps recently served
 * results keyed by raw path, in least-recently-used order under a byte budget, so repeated
 * requests skip decompression.
 */
#include "framework/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace q7::fw {
namespace {

// Longer paths are refused before any decoding.
constexpr std::size_t kMaxPathLength = 2048;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  // Using `<=` also visits the empty segment after a trailing '/'. "/a/.." splits into "", "a" and
  // "..".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string content_type_by_bytes(std::string_view bytes) {
  // A leading UTF-8 byte order mark is skipped. The first non-blank byte then decides HTML or
  // JSON, a NUL byte means binary, and anything else is plain text.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const std::size_t start = bytes.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos) {
    if (bytes[start] == '<') return "text/html; charset=utf-8";
    if (bytes[start] == '{' || bytes[start] == '[') return "application/json";
  }
  if (bytes.find('\0') != std::string_view::npos) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

}  // namespace

std::optional<std::string> normalize_request_path(std::string_view raw) {
  if (raw.size() > kMaxPathLength) return std::nullopt;
  // The query and fragment are cut before decoding, so an encoded "%3F" stays part of the path.
  // min works because npos is the largest value.
  raw = raw.substr(0, std::min(raw.find('?'), raw.find('#')));
  std::string path;
  path.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // '%' must be followed by two hex digits: "%2e" decodes to '.', and a "%4" at the end is
      // refused.
      int hi = i + 1 < raw.size() ? hex_value(raw[i + 1]) : -1;
      int lo = i + 2 < raw.size() ? hex_value(raw[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // NUL is refused whether it appears raw or decoded.
    if (c == '\0') return std::nullopt;
    path.push_back(c);
  }
  if (path.empty() || path.front() != '/') return std::nullopt;
  // The checks run on the decoded path, so "/%2e%2e/x" counts as a ".." segment and "%5c" as a
  // backslash.
  if (path.find('\\') != std::string::npos || has_dot_segment(path)) return std::nullopt;
  return path;
}

std::string content_type_for(std::string_view key, std::string_view bytes) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".webmanifest", "application/manifest+json"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
  };
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // The export's static files without an extension: JSON data, but also a page.
  if (dot == std::string_view::npos || dot == 0) return content_type_by_bytes(bytes);
  // The extension keeps its dot and is lowercased, so ".PNG" matches ".png".
  std::string ext(name.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) return std::string(type);
  }
  return "application/octet-stream";
}

const AssetEntry* AssetSet::find(std::string_view key) const {
  const AssetEntry* begin = table_.entries;
  const AssetEntry* end = table_.entries + table_.count;
  // The binary search needs the table sorted by key in byte order, the order in which string_view
  // compares.
  const AssetEntry* it = std::lower_bound(
      begin, end, key,
      [](const AssetEntry& e, std::string_view k) { return std::string_view(e.key) < k; });
  if (it == end || std::string_view(it->key) != key) return nullptr;
  return it;
}

std::optional<std::string> AssetSet::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  // Decompresses into a buffer of the recorded original size. A failure or a different decoded
  // size gives no bytes.
  std::string out(entry->original_size, '\0');
  std::size_t out_size = out.size();
  if (BrotliDecoderDecompress(entry->size, entry->data, &out_size,
                              reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != entry->original_size) {
    return std::nullopt;
  }
  return out;
}

std::optional<Asset> AssetSet::resolve(std::string_view raw_path) const {
  const auto path = normalize_request_path(raw_path);
  if (!path) return std::nullopt;
  // Example: "/docs" tries "/docs", "/docs.html", "/docs/index.html" and then "/index.html", so an
  // unknown path falls back to the root page.
  const std::string candidates[] = {*path, *path + ".html", *path + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    if (find(key) == nullptr) continue;
    auto bytes = get(key);
    // A key that is found but fails to decompress ends the search without trying later candidates.
    if (!bytes) return std::nullopt;
    const AssetEntry* entry = find(key);
    std::string type = entry->content_type != nullptr ? std::string(entry->content_type)
                                                      : content_type_for(key, *bytes);
    // The last field is the entry's compressed size, not the size of the decoded bytes.
    return Asset{key, std::move(type), std::move(*bytes), entry->size};
  }
  return std::nullopt;
}

RecentAssets::Served RecentAssets::resolve(const AssetSet& set, std::string_view raw_path) {
  // The flag is true only when the asset was resolved anew, not taken from the kept list.
  if (auto kept = find(raw_path)) return {std::move(kept), false};
  auto found = set.resolve(raw_path);
  // Misses are not kept, so each one resolves again.
  if (!found) return {};
  auto asset = std::make_shared<const Asset>(std::move(*found));
  keep(raw_path, asset);
  return {std::move(asset), true};
}

std::shared_ptr<const Asset> RecentAssets::find(std::string_view raw_path) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    // Linear scan on the exact raw path. A hit moves to the back, which keeps the front as the
    // least recently used.
    if (it->path != raw_path) continue;
    Kept hit = std::move(*it);
    kept_.erase(it);
    kept_.push_back(std::move(hit));
    return kept_.back().asset;
  }
  return nullptr;
}

void RecentAssets::keep(std::string_view raw_path, std::shared_ptr<const Asset> asset) {
  // Assets over the per-entry limit are served but not kept. resolve calls keep only after a miss,
  // so a path is never kept twice.
  if (!asset || asset->bytes.size() > kMaxEntryBytes) return;
  kept_bytes_ += asset->bytes.size();
  kept_.push_back({std::string(raw_path), std::move(asset)});
  // Entries are evicted from the front, least recently used first, until the total is within the
  // budget.
  while (kept_bytes_ > kMaxKeptBytes) {
    kept_bytes_ -= kept_.front().asset->bytes.size();
    kept_.erase(kept_.begin());
  }
}

}  // namespace q7::fw
