// Libraries opened when first needed: a missing library or call is a clear error.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <string>

namespace q7::platform {
namespace {

// The library is opened by its file name, and function<> returns a typed pointer. cos(0.0) is
// exactly 1.0, so exact equality holds.
TEST(SharedLibraryTest, CallsAFunctionOfAnOpenedLibrary) {
  auto library = SharedLibrary::open("libm.so.6");
  ASSERT_TRUE(library) << library.error();
  auto cosine = library->function<double (*)(double)>("cos");
  ASSERT_TRUE(cosine) << cosine.error();
  EXPECT_EQ((*cosine)(0.0), 1.0);
}

TEST(SharedLibraryTest, MissingLibrariesAndCallsAreErrorsThatNameThem) {
  auto absent = SharedLibrary::open("libq7-no-such-library.so.1");
  ASSERT_FALSE(absent);
  // The error names the library it could not load.
  EXPECT_NE(absent.error().find("cannot load libq7-no-such-library.so.1"), std::string::npos)
      << absent.error();

  auto library = SharedLibrary::open("libm.so.6");
  ASSERT_TRUE(library) << library.error();
  double (*first)(double) = nullptr;
  double (*second)(double) = nullptr;
  std::string missing;
  // A failed bind leaves the pointer null and writes a message only while missing is still empty.
  // So after two failures, only the first call's name is in it.
  library->bind(first, "q7_no_such_call", missing);
  library->bind(second, "q7_no_other_call", missing);
  EXPECT_EQ(first, nullptr);
  EXPECT_NE(missing.find("libm.so.6 has no q7_no_such_call"), std::string::npos) << missing;
  EXPECT_EQ(missing.find("q7_no_other_call"), std::string::npos) << "only the first is kept";
  // A successful bind still sets the pointer, even though missing already holds an error.
  library->bind(first, "cos", missing);
  EXPECT_NE(first, nullptr);
}

}  // namespace
}  // namespace q7::platform
