/*
 * Checks server certificate verification against an authority file and a host name, using two
 * certificate sets made once for the whole suite. One set is trusted; the other belongs to a
 * stranger. The server chain of the trusted set is accepted under its own authority for both of
 * its names. It is refused, with a matching reason, under the stranger's authority, for other
 * hosts, and when the authority file is missing.
 */
#include "platform/tls_trust.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace q7::platform {
namespace {

namespace fs = std::filesystem;

// Certificates made for the test (scripts/make-test-certs, openssl).
class TlsTrust : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps parallel runs apart. The script is found relative to this source file,
    // so the source tree must be present at run time.
    root_ = fs::temp_directory_path() / ("q7-tls-trust-" + std::to_string(::getpid()));
    const fs::path script = fs::path(__FILE__).parent_path() / "../../scripts/make-test-certs";
    for (const char* name : {"own", "stranger"}) {
      const std::string command = "bash '" + script.string() + "' '" + (root_ / name).string() +
                                  "' 10.77.0.10 cloud.test >/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  // Loads the trusted set's server chain. A load error fails the test and is cleared, and the
  // pointer is returned null.
  static TlsCertificatePtr server_chain() {
    GError* error = nullptr;
    TlsCertificatePtr chain(
        g_tls_certificate_new_from_file((root_ / "own/server.pem").c_str(), &error));
    EXPECT_EQ(error, nullptr);
    g_clear_error(&error);
    return chain;
  }
  static std::string ca(const char* name) { return (root_ / name / "ca.pem").string(); }

  static fs::path root_;
};

fs::path TlsTrust::root_;

TEST_F(TlsTrust, AcceptsTheServerForItsNamesUnderItsAuthority) {
  auto chain = server_chain();
  ASSERT_TRUE(chain);
  // The same chain must be accepted both for the address and for the DNS name.
  for (const char* host : {"10.77.0.10", "cloud.test"}) {
    auto verified = verify_server_certificate(chain.get(), ca("own"), host);
    EXPECT_TRUE(verified) << host << ": " << verified.error();
  }
}

TEST_F(TlsTrust, RefusesAnotherAuthorityAnotherHostAndAMissingAuthority) {
  auto chain = server_chain();
  ASSERT_TRUE(chain);
  struct Case {
    std::string ca_file;
    std::string host;
    std::string reason;
  };
  // Each failure must name its cause: the wrong authority, a different address or name that is not
  // in the certificate, or an authority file that cannot be read.
  const Case cases[] = {
      {ca("stranger"), "10.77.0.10", "not signed by a trusted authority"},
      {ca("own"), "10.77.0.11", "made for another host"},
      {ca("own"), "other.test", "made for another host"},
      {(root_ / "missing.pem").string(), "10.77.0.10", "cannot read the authority"},
  };
  for (const auto& c : cases) {
    auto verified = verify_server_certificate(chain.get(), c.ca_file, c.host);
    ASSERT_FALSE(verified) << c.host;
    EXPECT_NE(verified.error().find(c.reason), std::string::npos) << verified.error();
  }
}

}  // namespace
}  // namespace q7::platform
