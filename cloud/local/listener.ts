// The stand-in's listening socket: plain HTTP on loopback, or HTTPS (and so
// WSS for realtime) with the deployment's certificate, from Node's own TLS.
import { createServer as createHttpServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import type { StandInConfig } from "./config.ts";
import { logError } from "./log.ts";

export function createListener(tls: StandInConfig["tls"], handle: (req: IncomingMessage, res: ServerResponse) => void): Server {
  if (!tls) return createHttpServer(handle);
  // Throws here, at start, on a certificate and key that don't belong together.
  const server = createHttpsServer({ cert: tls.cert, key: tls.key, minVersion: "TLSv1.2" }, handle);
  // A client that speaks plain HTTP, or refuses our certificate, gets no answer.
  server.on("tlsClientError", (e: NodeJS.ErrnoException, socket) => {
    logError(`TLS handshake failed from ${socket.remoteAddress ?? "?"}: ${e.code ?? e.message}`);
    socket.destroy();
  });
  return server;
}

export function baseUrlOf(host: string, port: number, tls: boolean): string {
  return `${tls ? "https" : "http"}://${host.includes(":") ? `[${host}]` : host}:${port}`;
}
