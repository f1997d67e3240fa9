// Request paths of the page: normalised or refused, never naming anything outside
// the page set; looked up in a small set they answer with an entry of that set.
#include <brotli/encode.h>

#include <array>
#include <vector>

#include "framework/assets.h"
#include "fuzz_support.h"

using namespace q7;

namespace {

// Four keys, one with a space and one in a subdirectory, each stored as a Brotli stream of "body
// of " plus the key, so a resolved body can be checked against its own key.
struct SmallSet {
  std::array<const char*, 4> keys = {"/a b.html", "/admin/index.html", "/api/version",
                                     "/index.html"};
  std::vector<std::vector<unsigned char>> streams;
  std::vector<fw::AssetEntry> entries;
  SmallSet() {
    for (const char* key : keys) {
      const std::string body = std::string("body of ") + key;
      // Sized to the encoder's worst case plus spare room; out_size then shrinks to the bytes
      // actually written.
      std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(body.size()) + 16);
      std::size_t out_size = out.size();
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                            body.size(), reinterpret_cast<const std::uint8_t*>(body.data()),
                            &out_size, out.data());
      out.resize(out_size);
      streams.push_back(std::move(out));
    }
    // The last field is the uncompressed size, worked out from the same text that was compressed.
    for (std::size_t i = 0; i < keys.size(); ++i)
      entries.push_back({keys[i], streams[i].data(), streams[i].size(),
                         std::string("body of ").size() + std::char_traits<char>::length(keys[i])});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once per run; assets holds pointers into set.entries, so set is declared first and lives
  // as long.
  static const SmallSet set;
  static const fw::AssetSet assets(fw::AssetTable{set.entries.data(), set.entries.size()});
  const auto raw = fuzzing::as_text(data, size);
  if (auto path = fw::normalize_request_path(raw)) {
    if (path->empty() || path->front() != '/') fuzzing::violated("a path not from the root", raw);
    if (path->find('\0') != std::string::npos) fuzzing::violated("a NUL in a path", raw);
    // Catches a dot segment inside the path and one at its end, since "/a/.." ends with "/..".
    for (std::string_view segment : {"/../", "/./"})
      if (path->find(segment) != std::string::npos || path->ends_with(segment.substr(0, segment.size() - 1)))
        fuzzing::violated("a dot segment survives", raw);
    (void)fw::content_type_for(*path);
  }
  // Resolution runs on the raw input whether or not normalising accepted it.
  if (auto asset = assets.resolve(raw)) {
    bool known = false;
    for (const char* key : set.keys) known = known || asset->key == key;
    if (!known) fuzzing::violated("an answer outside the set", raw);
    if (asset->bytes != "body of " + asset->key) fuzzing::violated("the wrong body", raw);
  }
  return 0;
}
