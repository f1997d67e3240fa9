// Fire dates (strict) and end dates (lenient): a time that parses prints in the
// shell's form, and that form parses back to the same instant under both parsers.
#include "common/time.h"
#include "fuzz_support.h"

using namespace q7;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzzing::as_text(data, size);
  for (auto parse : {&parse_rfc3339, &parse_lenient_datetime}) {
    auto time = parse(text);
    if (!time) {
      if (time.error().empty()) fuzzing::violated("a refused time without a reason", text);
      continue;
    }
    if (time->nanos > 999'999'999) fuzzing::violated("nanoseconds out of range", text);
    const std::string printed = format_utc(*time);
    auto strict = parse_rfc3339(printed);
    auto lenient = parse_lenient_datetime(printed);
    if (!strict || *strict != *time || !lenient || *lenient != *time)
      fuzzing::violated("a printed time does not parse back", text);
    (void)utc_weekday(*time);
  }
  return 0;
}
