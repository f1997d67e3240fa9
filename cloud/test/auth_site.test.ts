// Sign-in, admin data, the product site's API, CORS and log redaction.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { redact, setQuiet } from "../local/log.ts";
import { decryptStored, encryptPlain, keyFor } from "../local/rename.ts";
import { RECORDS_KEPT } from "../local/server.ts";
import { raw, startHarness, taskRow, uid, type Harness } from "./harness.ts";

let h: Harness;
const adminEmail = `admin-${Date.now()}@example.test`;
const userEmail = `user-${Date.now()}@example.test`;
const password = "correct horse battery staple";
let adminId: string;

before(async () => {
  h = await startHarness();
  adminId = await h.createUser(adminEmail, password, true);
  await h.createUser(userEmail, password, false);
});
after(async () => {
  await h.close();
});

async function signIn(email: string): Promise<string> {
  const c = h.client();
  const { data, error } = await c.auth.signInWithPassword({ email, password });
  assert.equal(error, null);
  return data.session!.access_token;
}

describe("sign-in", () => {
  it("signs in, reads the user, refreshes and signs out", async () => {
    const c = h.client();
    const { data, error } = await c.auth.signInWithPassword({ email: adminEmail.toUpperCase(), password });
    assert.equal(error, null);
    assert.equal(data.user?.id, adminId);
    const me = await c.auth.getUser();
    assert.equal(me.data.user?.email, adminEmail);
    const refreshed = await c.auth.refreshSession();
    assert.equal(refreshed.error, null);
    const token = refreshed.data.session!.access_token;
    assert.equal((await c.auth.signOut()).error, null);
    const after = await raw(h, "/auth/v1/user", { headers: { Authorization: `Bearer ${token}` } });
    assert.equal(after.status, 403, "a signed-out session is over");
  });

  it("refuses wrong passwords, unknown accounts and sign-up alike", async () => {
    const c = h.client();
    for (const [email, pw] of [[adminEmail, "wrong"], ["nobody@example.test", password]]) {
      const { data, error } = await c.auth.signInWithPassword({ email, password: pw });
      assert.equal(data.session, null);
      assert.match(error?.message ?? "", /Invalid login credentials/);
    }
    const signUp = await c.auth.signUp({ email: "new@example.test", password });
    assert.ok(signUp.error, "no open sign-up");
    assert.equal(signUp.data.user, null);
  });
});

describe("admin data", () => {
  it("serves an admin their own row and the admin procedures, a non-admin nothing", async () => {
    const adminToken = await signIn(adminEmail);
    const userToken = await signIn(userEmail);
    const admin = h.client(null, adminToken);
    const user = h.client(null, userToken);

    const own = await admin.from("Q7_admin_users").select("user_id, is_super_admin").eq("user_id", adminId).single();
    assert.equal(own.error, null);
    assert.equal(own.data.user_id, adminId);
    const peek = await user.from("Q7_admin_users").select("*");
    assert.deepEqual(peek.data, []);
    const single = await user.from("Q7_admin_users").select("*").eq("user_id", adminId).single();
    assert.equal(single.error?.code, "PGRST116");

    const count = await admin.rpc("admin_count_live_tasks");
    assert.equal(count.error, null);
    assert.equal(typeof count.data, "number");
    const users = await admin.rpc("admin_list_users");
    assert.ok(users.data.some((u: { email: string; is_super_admin: boolean | null }) => u.email === adminEmail && u.is_super_admin === false));
    for (const [name, c] of [["non-admin", user], ["public key", h.client()]] as const) {
      assert.equal((await c.rpc("admin_count_live_tasks")).error?.code, "42501", name);
      assert.equal((await c.rpc("admin_list_users")).error?.code, "42501", name);
    }
  });

  it("stops serving an admin's token once its session signed out", async () => {
    const c = h.client();
    const { data } = await c.auth.signInWithPassword({ email: adminEmail, password });
    const token = data.session!.access_token;
    const admin = h.client(null, token);
    const calls: [string, () => PromiseLike<{ error: { code?: string } | null; data: unknown }>][] = [
      ["own admin row", () => admin.from("Q7_admin_users").select("user_id").eq("user_id", adminId).single()],
      ["task count", () => admin.rpc("admin_count_live_tasks")],
      ["account list", () => admin.rpc("admin_list_users")],
    ];
    for (const [name, call] of calls) assert.equal((await call()).error, null, `${name} while signed in`);
    assert.equal((await c.auth.signOut()).error, null);
    for (const [name, call] of calls) assert.ok((await call()).error, `${name} after sign-out`);
  });

  it("renames a sync code for an admin only, re-encrypting its texts under the new code", async () => {
    const oldCode = await h.newCode();
    const newCode = `VAN${Date.now() % 10}-TEST`;
    const id = uid();
    await h.client(oldCode).from("Q7_tasks").insert(taskRow(oldCode, id, { text: "[ENCRYPTED]", text_encrypted: encryptPlain("Milk", keyFor(oldCode)) }));
    const post = (token: string | null, body: object) =>
      raw(h, "/api/admin/vanity-sync-codes", {
        method: "POST",
        key: null,
        headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
        body: JSON.stringify(body),
      });
    const denied = [await post(null, { oldCode, newCode }), await post(await signIn(userEmail), { oldCode, newCode })];
    assert.deepEqual(denied.map((r) => r.status), [401, 403]);
    const taken = await post(await signIn(adminEmail), { oldCode, newCode: oldCode });
    assert.equal(JSON.parse(taken.body).success, false);

    const ok = await post(await signIn(adminEmail), { oldCode, newCode });
    const reply = JSON.parse(ok.body);
    assert.equal(ok.status, 200);
    assert.deepEqual([reply.success, reply.old_code, reply.new_code, reply.tasks_updated], [true, oldCode, newCode, 1]);
    const row = await h.db.query('SELECT sync_code, text_encrypted FROM public."Q7_tasks" WHERE client_id = $1', [id]);
    assert.equal(row.rows[0].sync_code, newCode);
    assert.equal(decryptStored(row.rows[0].text_encrypted, keyFor(newCode)), "Milk");
  });
});

describe("server-side texts", () => {
  it("keep a leading byte-order mark through decryption", () => {
    const key = keyFor("ABCD-EFGH");
    for (const text of ["\uFEFFnote", "\uFEFF", "a\uFEFFb"]) assert.equal(decryptStored(encryptPlain(text, key), key), text);
  });
});

// Every test here comes from one loopback address, so each starts with no mail sent from it.
async function clearMailLimits(): Promise<void> {
  await h.db.query("DELETE FROM q7_private.rate_events WHERE kind LIKE 'mail_%'");
}

describe("product site API", () => {
  it("records feedback and sync-code mails, validates them, echoes the address", async () => {
    await clearMailLimits();
    const code = await h.newCode();
    const post = (path: string, body: unknown) =>
      raw(h, path, {
        method: "POST",
        key: null,
        headers: { "Content-Type": "application/json", "x-sync-code": code },
        body: typeof body === "string" ? body : JSON.stringify(body),
      });
    const cases: [string, unknown, number][] = [
      ["/api/feedback", { name: "Ann", email: "ann@example.test", message: "Nice" }, 200],
      ["/api/feedback", { name: "Ann", email: "", message: " " }, 400],
      ["/api/feedback", "{not json", 400],
      ["/api/sync-code/email", { sync_code: code, email: "ann@example.test" }, 200],
      ["/api/sync-code/email", { sync_code: code, email: "ann@" }, 400],
      ["/api/sync-code/email", { sync_code: code, email: "ann@example.test\r\nBcc: eve@example.test" }, 400],
      ["/api/sync-code/email", { sync_code: "'; DROP", email: "ann@example.test" }, 400],
    ];
    for (const [path, body, status] of cases) {
      const r = await post(path, body);
      assert.equal(r.status, status, `${path} ${JSON.stringify(body)}`);
      assert.match(r.headers.get("content-type") ?? "", /application\/json/);
      if (status !== 200) assert.ok(JSON.parse(r.body).error);
    }
    assert.deepEqual(h.standIn.feedback, [{ name: "Ann", email: "ann@example.test", message: "Nice" }]);
    assert.deepEqual(h.standIn.outbox, [{ email: "ann@example.test", sync_code: code }]);
    const mail = await h.db.query("SELECT kind, recipient, sync_code FROM q7_private.mail_outbox WHERE recipient = 'ann@example.test'");
    assert.deepEqual(mail.rows, [{ kind: "sync_code", recipient: "ann@example.test", sync_code: code }]);
    const ip = await raw(h, "/ip", { key: null });
    assert.deepEqual(JSON.parse(ip.body), { ip: "127.0.0.1" });
    await raw(h, "/analytics/track/?ip=1", { method: "POST", key: null, body: "data=eyJldmVudCI6ImEifQ%3D%3D" });
    assert.deepEqual(h.standIn.analytics.map((a) => [a.path, a.body]), [["/analytics/track/?ip=1", "data=eyJldmVudCI6ImEifQ%3D%3D"]]);
    // Other processes (page and shell tests) read the records from the database.
    const fb = await h.db.query("SELECT name, email, message FROM q7_private.feedback_received WHERE email = 'ann@example.test'");
    assert.deepEqual(fb.rows, [{ name: "Ann", email: "ann@example.test", message: "Nice" }]);
    const sink = await h.db.query("SELECT body FROM q7_private.analytics_received WHERE path = '/analytics/track/?ip=1'");
    assert.deepEqual(sink.rows, [{ body: "data=eyJldmVudCI6ImEifQ%3D%3D" }]);
  });
});

describe("site records", () => {
  const json = (body: unknown, headers: Record<string, string> = {}) => ({
    method: "POST",
    key: null,
    headers: { "Content-Type": "application/json", ...headers },
    body: JSON.stringify(body),
  });
  const records: { table: string; fill: string; send: () => ReturnType<typeof raw>; newest: string }[] = [
    {
      table: "mail_outbox",
      fill: "INSERT INTO q7_private.mail_outbox (kind, recipient, sync_code) SELECT 'sync_code', 'old@example.test', 'ABCD-EFGH' FROM generate_series(1, $1)",
      send: async () => {
        await clearMailLimits();
        const code = await h.newCode();
        return raw(h, "/api/sync-code/email", json({ sync_code: code, email: "new@example.test" }, { "x-sync-code": code }));
      },
      newest: "recipient = 'new@example.test'",
    },
    {
      table: "feedback_received",
      fill: "INSERT INTO q7_private.feedback_received (name, email, message) SELECT '', '', 'old' FROM generate_series(1, $1)",
      send: () => raw(h, "/api/feedback", json({ message: "newest feedback" })),
      newest: "message = 'newest feedback'",
    },
    {
      table: "analytics_received",
      fill: "INSERT INTO q7_private.analytics_received (path, body) SELECT '/analytics/track/', 'old' FROM generate_series(1, $1)",
      send: () => raw(h, "/analytics/track/", { method: "POST", key: null, body: "newest body" }),
      newest: "body = 'newest body'",
    },
  ];

  it("keep the newest entries only in the database", async () => {
    for (const { table, fill, send, newest } of records) {
      await h.db.query(`DELETE FROM q7_private.${table}`);
      await h.db.query(fill, [RECORDS_KEPT]);
      const first = (await h.db.query(`SELECT min(id) AS id FROM q7_private.${table}`)).rows[0].id;
      assert.equal((await send()).status, 200, table);
      const kept = await h.db.query(
        `SELECT count(*)::int AS n, count(*) FILTER (WHERE ${newest})::int AS newest, count(*) FILTER (WHERE id = $1)::int AS oldest FROM q7_private.${table}`,
        [first],
      );
      assert.deepEqual(kept.rows[0], { n: RECORDS_KEPT, newest: 1, oldest: 0 }, table);
    }
  });

  it("keep the newest entries only in memory", async () => {
    h.standIn.feedback.length = 0;
    const post = (i: number) => raw(h, "/api/feedback", json({ message: `m${i}` }));
    for (let i = 0; i < RECORDS_KEPT + 5; i += 50) await Promise.all(Array.from({ length: 50 }, (_, j) => post(i + j)));
    assert.equal(h.standIn.feedback.length, RECORDS_KEPT);
    const messages = new Set(h.standIn.feedback.map((f) => (f as { message: string }).message));
    assert.ok(!messages.has("m0") && messages.has(`m${RECORDS_KEPT + 49}`));
  });
});

describe("the sync-code mail", () => {
  const send = (code: string, email: string, header: string | null = code) =>
    raw(h, "/api/sync-code/email", {
      method: "POST",
      key: null,
      headers: { "Content-Type": "application/json", ...(header === null ? {} : { "x-sync-code": header }) },
      body: JSON.stringify({ sync_code: code, email }),
    });
  const queuedFor = async (code: string): Promise<number> =>
    (await h.db.query("SELECT count(*)::int AS n FROM q7_private.mail_outbox WHERE sync_code = $1", [code])).rows[0].n;

  it("mails only a live code, and only to a caller that presents it", async () => {
    await clearMailLimits();
    const code = await h.newCode();
    const other = await h.newCode();
    const retired = await h.newCode();
    await h.db.query("DELETE FROM q7_private.sync_codes WHERE code = $1", [retired]);
    await h.db.query("INSERT INTO q7_private.retired_sync_codes (code) VALUES ($1)", [retired]);
    const cases: [string, string, string | null, number, RegExp][] = [
      ["no header", code, null, 403, /does not present this sync code/],
      ["another code's header", code, other, 403, /does not present this sync code/],
      ["a code never issued", "ZZZZ-ZZZZ-ZZZZ-ZZZ2", "ZZZZ-ZZZZ-ZZZZ-ZZZ2", 400, /Invalid sync code/],
      ["a renamed-away code", retired, retired, 400, /Invalid sync code/],
    ];
    for (const [what, body, header, status, message] of cases) {
      const r = await send(body, `${uid("to")}@example.test`, header);
      assert.equal(r.status, status, what);
      assert.match(JSON.parse(r.body).error, message, what);
      assert.equal(await queuedFor(body), 0, what);
    }
    assert.equal((await send(code, "me@example.test")).status, 200);
    assert.equal(await queuedFor(code), 1);
  });

  it("limits mails per code, per recipient and per caller, saying so, and queues nothing beyond", async () => {
    const limited = async (r: Awaited<ReturnType<typeof send>>, message: RegExp, what: string) => {
      assert.equal(r.status, 429, what);
      const reply = JSON.parse(r.body);
      assert.equal(reply.success, false, what);
      assert.match(reply.error, message, what);
      assert.ok(Date.parse(reply.blocked_until) > Date.now(), what);
      assert.ok(Number(r.headers.get("retry-after")) > 0, what);
    };
    // Per code: three mails of one code, whatever the recipients.
    await clearMailLimits();
    const code = await h.newCode();
    for (let i = 0; i < 3; i++) assert.equal((await send(code, `${uid("to")}@example.test`)).status, 200);
    await limited(await send(code, `${uid("to")}@example.test`), /sync code was emailed too often/, "per code");
    assert.equal(await queuedFor(code), 3);

    // Per recipient: three mails to one address, whatever the codes (in any letter case).
    await clearMailLimits();
    const inbox = `${uid("inbox")}@example.test`;
    for (let i = 0; i < 3; i++) assert.equal((await send(await h.newCode(), i === 1 ? inbox.toUpperCase() : inbox)).status, 200);
    const fourth = await h.newCode();
    await limited(await send(fourth, inbox), /Too many emails to this address/, "per recipient");
    assert.equal(await queuedFor(fourth), 0);

    // Per caller: ten attempts from one address, refused ones too (no probing for codes).
    await clearMailLimits();
    for (let i = 0; i < 9; i++) assert.equal((await send(`ZZZZ-ZZZZ-ZZZZ-ZZ${String(i).padStart(2, "2")}`.slice(0, 19), "x@example.test")).status, 400);
    const mine = await h.newCode();
    assert.equal((await send(mine, `${uid("to")}@example.test`)).status, 200, "the tenth attempt");
    const flood = await Promise.all(Array.from({ length: 20 }, async () => send(mine, `${uid("to")}@example.test`)));
    for (const r of flood) await limited(r, /Too many emails requested/, "per caller");
    assert.equal(await queuedFor(mine), 1);
  });

  it("refuses addresses with control characters or over 254 characters, counting every attempt", async () => {
    await clearMailLimits();
    const code = await h.newCode();
    const at = (local: string) => `${local}@example.test`;
    const longest = at("a".repeat(254 - at("").length));
    const cases: [string, string, string, number, RegExp | null][] = [
      ["a NUL", code, at("ann\u0000eve"), 400, /valid email address/],
      ["a bell", code, at("ann\u0007"), 400, /valid email address/],
      ["a DEL", code, at("ann\u007f"), 400, /valid email address/],
      ["255 characters", code, `a${longest}`, 400, /valid email address/],
      ["60,011 characters", code, at("a".repeat(60_011 - at("").length)), 400, /valid email address/],
      ["a NUL in the code", `${code.slice(0, 4)}\u0000`, at("ann"), 400, /Invalid sync code/],
      ["254 characters", code, longest, 200, null],
    ];
    for (const [what, body, email, status, message] of cases) {
      const r = await send(body, email, code);
      assert.equal(r.status, status, what);
      if (message) assert.match(JSON.parse(r.body).error, message, what);
    }
    const queued = await h.db.query("SELECT recipient FROM q7_private.mail_outbox WHERE sync_code = $1", [code]);
    assert.deepEqual(queued.rows, [{ recipient: longest }]);
    // The caller's limit is ten attempts: the malformed ones above counted.
    for (let i = cases.length; i < 10; i++) assert.equal((await send(code, at("x\u0000"))).status, 400);
    const r = await send(code, at(uid("to")));
    assert.equal(r.status, 429, "an attempt past the caller's limit");
    assert.match(JSON.parse(r.body).error, /Too many emails requested/);
  });

  it("writes neither the code nor the address to a log", async () => {
    await clearMailLimits();
    const code = await h.newCode();
    const address = `${uid("secret")}@example.test`;
    const lines: string[] = [];
    const [out, err] = [process.stdout.write.bind(process.stdout), process.stderr.write.bind(process.stderr)];
    const capture = (chunk: unknown) => (lines.push(String(chunk)), true);
    setQuiet(false);
    process.stdout.write = capture as typeof process.stdout.write;
    process.stderr.write = capture as typeof process.stderr.write;
    try {
      for (let i = 0; i < 5; i++) await send(code, address);
      await send(code, address, null);
    } finally {
      process.stdout.write = out;
      process.stderr.write = err;
      setQuiet(true);
    }
    assert.equal(lines.filter((l) => / \/api\/.*\/email 200 /.test(l)).length, 3, `the requests were logged: ${JSON.stringify(lines)}`);
    assert.deepEqual(lines.filter((l) => l.includes(code) || l.includes(address) || l.includes(code.slice(0, 9))), []);
  });
});
