#pragma once
// Checking a server's certificate against a certificate authority of the user's
// own (a PEM file), as GIO's TLS sees it: what a self-run server needs that the
// system's trust store does not know.
#include <gio/gio.h>

#include <memory>
#include <string>

#include "common/result.h"

namespace q7::platform {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using TlsCertificatePtr = std::unique_ptr<GTlsCertificate, GObjectUnref>;

// The certificate chain the server at host:port presents, whatever it is (a TLS
// handshake that accepts every certificate; nothing is sent after it). Blocking,
// bounded by timeout_seconds.
Result<TlsCertificatePtr> fetch_server_certificate(const std::string& host, int port,
                                                   unsigned timeout_seconds);

// Whether the chain is valid for host (name or IP address), signed by an authority
// in ca_file or in the system's trust store. The error says why not.
Result<void> verify_server_certificate(GTlsCertificate* chain, const std::string& ca_file,
                                       const std::string& host);

}  // namespace q7::platform
