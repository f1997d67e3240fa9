/*
 * Fetches the certificate chain a server presents through a TLS handshake that accepts anything,
 * and then judges that chain separately. It is checked first against the user's PEM authority file
 * and then against the system's default trust database. take_message turns GIO errors into text
 * and frees them. When both checks refuse, the error's text lists the reasons the user's authority
 * gave.
 */
#include "platform/tls_trust.h"

#include <string>
#include <vector>

namespace q7::platform {
namespace {

// Joins one phrase per failure flag, comma-separated. For example, UNKNOWN_CA | EXPIRED gives "not
// signed by a trusted authority, expired", and flags with no phrase here, such as GENERIC_ERROR,
// give "invalid".
std::string describe_flags(GTlsCertificateFlags flags) {
  std::vector<std::string> reasons;
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA)
    reasons.emplace_back("not signed by a trusted authority");
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) reasons.emplace_back("made for another host");
  if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) reasons.emplace_back("not valid yet");
  if (flags & G_TLS_CERTIFICATE_EXPIRED) reasons.emplace_back("expired");
  if (flags & G_TLS_CERTIFICATE_REVOKED) reasons.emplace_back("revoked");
  if (flags & G_TLS_CERTIFICATE_INSECURE) reasons.emplace_back("insecure");
  if (reasons.empty()) reasons.emplace_back("invalid");
  std::string text;
  // text is empty only before the first phrase, so the separator goes only between phrases.
  for (const auto& r : reasons) text += (text.empty() ? "" : ", ") + r;
  return text;
}

// Copies the message out before g_clear_error frees the error; a null error yields "unknown
// error".
std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// Returns the flags the database reports, where 0 means valid for identity as a server. A call
// that fails outright is mapped to GENERIC_ERROR, so it can never read as 0.
GTlsCertificateFlags verify_with(GTlsDatabase* database, GTlsCertificate* chain,
                                 GSocketConnectable* identity) {
  GError* error = nullptr;
  GTlsCertificateFlags flags =
      g_tls_database_verify_chain(database, chain, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                  identity, nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
  if (error != nullptr) {
    g_clear_error(&error);
    return G_TLS_CERTIFICATE_GENERIC_ERROR;
  }
  return flags;
}

}  // namespace

Result<TlsCertificatePtr> fetch_server_certificate(const std::string& host, int port,
                                                   unsigned timeout_seconds) {
  std::unique_ptr<GSocketClient, GObjectUnref> client(g_socket_client_new());
  // The client's timeout bounds the blocking connect and the I/O on its socket, the handshake
  // included.
  g_socket_client_set_timeout(client.get(), timeout_seconds);
  GError* error = nullptr;
  std::unique_ptr<GSocketConnection, GObjectUnref> connection(g_socket_client_connect_to_host(
      client.get(), host.c_str(), static_cast<guint16>(port), nullptr, &error));
  if (!connection) return make_error("cannot reach " + host + ": " + take_message(error));
  // The identity names the server to the handshake; any mismatch it finds is overridden by the
  // handler below.
  std::unique_ptr<GSocketConnectable, GObjectUnref> identity(
      g_network_address_new(host.c_str(), static_cast<guint16>(port)));
  std::unique_ptr<GIOStream, GObjectUnref> tls(
      g_tls_client_connection_new(G_IO_STREAM(connection.get()), identity.get(), &error));
  if (!tls) return make_error("no TLS here: " + take_message(error));
  // The chain is judged afterwards, against the user's authority as well.
  g_signal_connect(tls.get(), "accept-certificate",
                   G_CALLBACK(+[](GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  if (!g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), nullptr, &error))
    return make_error("the TLS handshake with " + host + " failed: " + take_message(error));
  // The connection owns the peer certificate, so it takes its own reference before the streams are
  // released on return.
  GTlsCertificate* peer = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls.get()));
  if (peer == nullptr) return make_error(host + " presented no certificate");
  TlsCertificatePtr kept(G_TLS_CERTIFICATE(g_object_ref(peer)));
  // Closing sends nothing further, and its result is ignored because the certificate is already
  // held.
  g_io_stream_close(tls.get(), nullptr, nullptr);
  return kept;
}

Result<void> verify_server_certificate(GTlsCertificate* chain, const std::string& ca_file,
                                       const std::string& host) {
  // Port 0 is enough here: only the host name or address is matched against the certificate.
  std::unique_ptr<GSocketConnectable, GObjectUnref> identity(
      g_network_address_new(host.c_str(), 0));
  GError* error = nullptr;
  std::unique_ptr<GTlsDatabase, GObjectUnref> own(g_tls_file_database_new(ca_file.c_str(), &error));
  if (!own) return make_error("cannot read the authority " + ca_file + ": " + take_message(error));
  const GTlsCertificateFlags flags = verify_with(own.get(), chain, identity.get());
  // No flags at all means the user's authority accepts the chain for this host.
  if (flags == 0) return success();
  // A certificate the system trusts needs no authority of the user's.
  if (GTlsDatabase* system = g_tls_backend_get_default_database(g_tls_backend_get_default())) {
    const GTlsCertificateFlags by_system = verify_with(system, chain, identity.get());
    g_object_unref(system);
    if (by_system == 0) return success();
  }
  // The reasons come from the user's authority, not from the system's check.
  return make_error("the certificate of " + host + " is " + describe_flags(flags));
}

}  // namespace q7::platform
