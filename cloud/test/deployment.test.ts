// The stand-in on a server: its listening address, TLS only beyond loopback,
// the deployment's own secret and the settings it leaves for desktops.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { request } from "node:https";
import { connect } from "node:net";
import { networkInterfaces, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import WebSocket from "ws";
import { configFromEnv } from "../local/config.ts";
import { verifyJwt } from "../local/jwt.ts";
import { startHarness, type Harness } from "./harness.ts";

const ROOT = resolve(import.meta.dirname, "../..");
const SECRET = "s".repeat(32);

function makeCerts(...addresses: string[]): { dir: string; ca: string; cert: string; key: string } {
  const dir = mkdtempSync(join(tmpdir(), "q7-certs-"));
  execFileSync("bash", [join(ROOT, "scripts/make-test-certs"), dir, ...addresses]);
  const read = (f: string) => readFileSync(join(dir, f), "utf8");
  return { dir, ca: read("ca.pem"), cert: read("server.pem"), key: read("server.key") };
}

describe("the listening settings from the environment", () => {
  const certs = makeCerts("127.0.0.1");
  after(() => rmSync(certs.dir, { recursive: true, force: true }));
  const tlsFiles = { Q7_CLOUD_TLS_CERT: join(certs.dir, "server.pem"), Q7_CLOUD_TLS_KEY: join(certs.dir, "server.key") };

  it("takes an address and port, loopback by default, and refuses other forms", () => {
    const cases: [Record<string, string>, { host: string; port: number } | RegExp][] = [
      [{}, { host: "127.0.0.1", port: 54321 }],
      [{ Q7_CLOUD_PORT: "0" }, { host: "127.0.0.1", port: 0 }],
      [{ Q7_CLOUD_LISTEN: "127.0.0.2:6000" }, { host: "127.0.0.2", port: 6000 }],
      [{ Q7_CLOUD_LISTEN: "[::1]:6000" }, { host: "::1", port: 6000 }],
      [{ Q7_CLOUD_LISTEN: "localhost:6000" }, /Q7_CLOUD_LISTEN must be an IP address/],
      [{ Q7_CLOUD_LISTEN: "::1:6000" }, /Q7_CLOUD_LISTEN/],
      [{ Q7_CLOUD_LISTEN: "127.0.0.1:70000" }, /Q7_CLOUD_LISTEN/],
      [{ Q7_CLOUD_LISTEN: "127.0.0.1" }, /Q7_CLOUD_LISTEN/],
    ];
    for (const [env, expected] of cases) {
      const full = { Q7_JWT_SECRET: SECRET, ...env };
      if (expected instanceof RegExp) assert.throws(() => configFromEnv(full), expected, JSON.stringify(env));
      else assert.deepEqual({ host: configFromEnv(full).host, port: configFromEnv(full).port }, expected, JSON.stringify(env));
    }
  });

  it("serves beyond loopback only over TLS, unless the operator allows plain HTTP", () => {
    const cases: [Record<string, string>, "plain" | "tls" | RegExp][] = [
      [{ Q7_CLOUD_LISTEN: "127.0.0.1:1" }, "plain"],
      [{ Q7_CLOUD_LISTEN: "10.77.0.10:1" }, /refusing to listen on 10\.77\.0\.10 without TLS/],
      [{ Q7_CLOUD_LISTEN: "0.0.0.0:1" }, /refusing to listen on 0\.0\.0\.0 without TLS/],
      [{ Q7_CLOUD_LISTEN: "[::]:1" }, /refusing/],
      [{ Q7_CLOUD_LISTEN: "10.77.0.10:1", Q7_CLOUD_ALLOW_PLAIN: "yes" }, /refusing/],
      [{ Q7_CLOUD_LISTEN: "10.77.0.10:1", Q7_CLOUD_ALLOW_PLAIN: "1" }, "plain"],
      [{ Q7_CLOUD_LISTEN: "10.77.0.10:1", ...tlsFiles }, "tls"],
      [{ Q7_CLOUD_LISTEN: "10.77.0.10:1", Q7_CLOUD_TLS_CERT: tlsFiles.Q7_CLOUD_TLS_CERT }, /must be set together/],
      [{ ...tlsFiles, Q7_CLOUD_TLS_KEY: join(certs.dir, "missing.key") }, /Q7_CLOUD_TLS_KEY: cannot read .*ENOENT/],
    ];
    for (const [env, expected] of cases) {
      const full = { Q7_JWT_SECRET: SECRET, ...env };
      if (expected instanceof RegExp) assert.throws(() => configFromEnv(full), expected, JSON.stringify(env));
      else assert.equal(configFromEnv(full).tls === undefined ? "plain" : "tls", expected, JSON.stringify(env));
    }
  });
});

/** An HTTPS GET trusting only `ca`: status and body, or the TLS error's code. */
function httpsGet(url: string, ca: string, headers: Record<string, string> = {}): Promise<{ status: number; body: string } | { error: string }> {
  return new Promise((done) => {
    const req = request(url, { ca, headers }, (res) => {
      let body = "";
      res.on("data", (d) => (body += d));
      res.on("end", () => done({ status: res.statusCode ?? 0, body }));
    });
    req.on("error", (e: NodeJS.ErrnoException) => done({ error: e.code ?? e.message }));
    req.end();
  });
}

/** What a plain-HTTP client gets back from the port: the bytes before the connection ends. */
function plainHttpAnswer(host: string, port: number): Promise<string> {
  return new Promise((done) => {
    const socket = connect(port, host, () => socket.write(`GET /health HTTP/1.1\r\nHost: ${host}\r\n\r\n`));
    let got = "";
    socket.on("data", (d) => (got += d.toString("latin1")));
    socket.on("close", () => done(got));
    socket.on("error", () => undefined);
    socket.setTimeout(5000, () => socket.destroy());
  });
}

describe("a stand-in over TLS", () => {
  const certs = makeCerts("127.0.0.1");
  const stranger = makeCerts("127.0.0.1");
  let h: Harness;
  before(async () => {
    h = await startHarness({ tls: { cert: certs.cert, key: certs.key } });
  });
  after(async () => {
    await h.close();
    for (const c of [certs, stranger]) rmSync(c.dir, { recursive: true, force: true });
  });

  it("answers the table API over HTTPS to a client that trusts its CA, and to no other", async () => {
    assert.match(h.url, /^https:\/\/127\.0\.0\.1:\d+$/);
    const code = await h.newCode();
    const headers = { apikey: h.anonKey, authorization: `Bearer ${h.anonKey}`, "x-sync-code": code };
    assert.deepEqual(await httpsGet(`${h.url}/rest/v1/Q7_tasks?select=id&sync_code=eq.${code}`, certs.ca, headers), { status: 200, body: "[]" });
    const refused = await httpsGet(`${h.url}/health`, stranger.ca);
    assert.ok("error" in refused && /UNABLE_TO_VERIFY|SELF_SIGNED|UNABLE_TO_GET_ISSUER/.test(refused.error), JSON.stringify(refused));
  });

  it("gives plain HTTP on its port no answer", async () => {
    const answer = await plainHttpAnswer("127.0.0.1", h.standIn.port);
    assert.doesNotMatch(answer, /HTTP\//);
  });

  it("carries realtime over WSS", async () => {
    const url = `${h.url.replace("https:", "wss:")}/realtime/v1/websocket?apikey=${h.anonKey}&vsn=1.0.0`;
    const socket = new WebSocket(url, { ca: certs.ca });
    await new Promise<void>((done, fail) => {
      socket.once("open", () => done());
      socket.once("error", fail);
    });
    socket.close();
  });

  it("admits the shell's page origin across origins, as on loopback", async () => {
    const reply = await new Promise<Record<string, string | string[] | undefined>>((done, fail) => {
      const req = request(`${h.url}/api/feedback`, { method: "OPTIONS", ca: certs.ca, headers: { origin: "q7://localhost", "access-control-request-method": "POST" } }, (res) => {
        res.resume();
        done(res.headers);
      });
      req.on("error", fail);
      req.end();
    });
    assert.equal(reply["access-control-allow-origin"], "q7://localhost");
  });
});

// A real address of this network namespace that is not loopback (the layer's
// private one has one); none: the machine's own network, left alone.
function serverAddress(): string | null {
  if (process.env.Q7_NET_PRIVATE !== "1") return null;
  for (const list of Object.values(networkInterfaces())) {
    for (const a of list ?? []) if (a.family === "IPv4" && !a.internal) return a.address;
  }
  return null;
}

describe("scripts/cloud-up on a server address", { skip: serverAddress() === null && "no address of a private network here" }, () => {
  const address = serverAddress() ?? "";
  const runDir = mkdtempSync(join(tmpdir(), "q7-cloud-deploy-"));
  const certs = makeCerts(address);
  const port = 20000 + Math.floor(Math.random() * 20000);
  const baseEnv: NodeJS.ProcessEnv = {
    ...process.env,
    Q7_CLOUD_RUN_DIR: runDir,
    Q7_PG_PORT: String(20000 + Math.floor(Math.random() * 20000)),
    Q7_PG_THROWAWAY: "1",
    Q7_CLOUD_LISTEN: `${address}:${port}`,
  };
  const tlsEnv = { Q7_CLOUD_TLS_CERT: join(certs.dir, "server.pem"), Q7_CLOUD_TLS_KEY: join(certs.dir, "server.key") };
  const up = (env: NodeJS.ProcessEnv) => spawnSync("bash", [join(ROOT, "scripts/cloud-up")], { env: { ...baseEnv, ...env }, encoding: "utf8" });
  const down = (...args: string[]) => execFileSync("bash", [join(ROOT, "scripts/cloud-down"), ...args], { env: baseEnv });
  after(() => {
    down("--purge");
    rmSync(certs.dir, { recursive: true, force: true });
  });

  it("refuses to start without TLS, with a clear message, and serves nothing", async () => {
    const run = up({});
    assert.notEqual(run.status, 0);
    assert.match(run.stderr, /refusing to listen on .* without TLS/);
    assert.doesNotMatch(run.stderr, /\n\s+at /, "the message alone, no stack trace");
    assert.equal(await plainHttpAnswer(address, port), "");
  });

  it("starts over TLS with a secret of its own and leaves the two settings a desktop needs", async () => {
    const devKey = /^Q7_ANON_KEY=(.*)$/m.exec(readFileSync(join(ROOT, "cloud/local/dev.env"), "utf8"))?.[1];
    const first = up(tlsEnv);
    assert.equal(first.status, 0, first.stderr);
    const secretFile = join(runDir, "jwt-secret");
    assert.equal(statSync(secretFile).mode & 0o777, 0o600);
    const secret = readFileSync(secretFile, "utf8").trim();
    assert.ok(secret.length >= 32);
    const clientEnv = readFileSync(join(runDir, "client.env"), "utf8");
    const lines = clientEnv.trimEnd().split("\n");
    assert.equal(lines.length, 2, clientEnv);
    assert.equal(lines[0], `Q7_CLOUD_URL=https://${address}:${port}`);
    const key = /^Q7_CLOUD_PUBLIC_KEY=(.+)$/.exec(lines[1])?.[1] ?? "";
    assert.notEqual(key, devKey);
    assert.equal(verifyJwt(key, secret).role, "anon");
    assert.ok(!clientEnv.includes(secret));
    const health = await httpsGet(`https://${address}:${port}/health`, certs.ca);
    assert.ok("status" in health && health.status === 200, JSON.stringify(health));

    // A restart keeps the deployment's secret, so the desktops' key stays good.
    down();
    const again = up(tlsEnv);
    assert.equal(again.status, 0, again.stderr);
    assert.equal(readFileSync(secretFile, "utf8").trim(), secret);
    assert.equal(readFileSync(join(runDir, "client.env"), "utf8"), clientEnv);
    down();

    // The name its certificate carries, or a proxy's, when desktops use another address.
    const named = up({ ...tlsEnv, Q7_CLOUD_PUBLIC_URL: "https://cloud.test:8443/" });
    assert.equal(named.status, 0, named.stderr);
    assert.equal(readFileSync(join(runDir, "client.env"), "utf8"), `Q7_CLOUD_URL=https://cloud.test:8443\nQ7_CLOUD_PUBLIC_KEY=${key}\n`);
    down();
  });
});
