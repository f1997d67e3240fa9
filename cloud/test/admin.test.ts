// The admin console's server side: who may read accounts, and the rename of
// a sync code through the site API.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { after, before, describe, it } from "node:test";
import { signJwt } from "../local/jwt.ts";
import { decryptStored, encryptPlain, keyFor } from "../local/rename.ts";
import { joinChannels, openRealtimeSocket, raw, startHarness, subscribe, taskRow, uid, until, type Harness, type RawSocket } from "./harness.ts";

let h: Harness;
const stamp = `${Date.now()}-${randomBytes(3).toString("hex")}`;
const adminEmail = `boss-${stamp}@example.test`;
const userEmail = `plain-${stamp}@example.test`;
const password = "a long enough password";
let adminId: string;
let userId: string;

before(async () => {
  h = await startHarness();
  adminId = await h.createUser(adminEmail, password, true);
  userId = await h.createUser(userEmail, password, false);
});
after(async () => {
  await h.close();
});

async function signIn(email: string): Promise<string> {
  const { data, error } = await h.client().auth.signInWithPassword({ email, password });
  assert.equal(error, null);
  return data.session!.access_token;
}

function rename(token: string | null, body: unknown) {
  return raw(h, "/api/admin/vanity-sync-codes", {
    method: "POST",
    key: null,
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  }).then((r) => ({ status: r.status, reply: JSON.parse(r.body) as Record<string, unknown> }));
}

// A fresh code of 8 characters that no test used before.
function vanityCode(): string {
  const alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  const bytes = randomBytes(8);
  const s = Array.from(bytes, (b) => alphabet[b % 32]).join("");
  return `${s.slice(0, 4)}-${s.slice(4)}`;
}

async function rowsOf(code: string): Promise<Record<string, number>> {
  const r = await h.db.query<{ t: string; n: string }>(
    `SELECT 'tasks' AS t, count(*) AS n FROM public."Q7_tasks" WHERE sync_code = $1
     UNION ALL SELECT 'lists', count(*) FROM public."Q7_task_lists" WHERE sync_code = $1
     UNION ALL SELECT 'reminders', count(*) FROM public."Q7_reminders" WHERE sync_code = $1
     UNION ALL SELECT 'settings', count(*) FROM public."Q7_user_settings" WHERE sync_code = $1
     UNION ALL SELECT 'links', count(*) FROM q7_private.device_links WHERE sync_code = $1
     UNION ALL SELECT 'codes', count(*) FROM q7_private.sync_codes WHERE code = $1`,
    [code],
  );
  return Object.fromEntries(r.rows.map((row) => [row.t, Number(row.n)]));
}

describe("account data", () => {
  it("is served to a verified admin only", async () => {
    const userToken = await signIn(userEmail);
    const forged = signJwt({ role: "authenticated", sub: adminId, session_id: adminId, exp: Math.floor(Date.now() / 1000) + 60 }, "not-the-secret");
    for (const [name, c] of [
      ["public key", h.client()],
      ["non-admin", h.client(null, userToken)],
    ] as const) {
      const list = await c.rpc("admin_list_users");
      assert.equal(list.data, null, name);
      assert.equal(list.error?.code, "42501", name);
      const accounts = await c.schema("auth").from("users").select("*");
      assert.ok(accounts.error, `${name} reads no account table`);
      const admins = await c.from("Q7_admin_users").select("*");
      assert.deepEqual(admins.data ?? [], [], name);
    }
    const withForged = await h.client(null, forged).rpc("admin_list_users");
    assert.equal(withForged.data, null);
    assert.ok(withForged.error);
  });

  it("pages the accounts newest first and searches e-mails ignoring case", async () => {
    const admin = h.client(null, await signIn(adminEmail));
    const tag = randomBytes(4).toString("hex");
    for (const name of ["ann", "bob", "cy"]) await h.createUser(`${name}.${tag}@example.test`, password);
    const { data, error } = await admin.rpc("admin_list_users", { p_search: tag.toUpperCase(), p_limit: 2, p_offset: 0 });
    assert.equal(error, null);
    assert.deepEqual(data.map((u: { email: string }) => u.email), [`cy.${tag}@example.test`, `bob.${tag}@example.test`]);
    assert.equal(Number(data[0].total_count), 3);
    const next = await admin.rpc("admin_list_users", { p_search: `ANN.${tag}`, p_limit: 2, p_offset: 0 });
    assert.deepEqual(next.data.map((u: { email: string }) => u.email), [`ann.${tag}@example.test`]);
    const wild = await admin.rpc("admin_list_users", { p_search: "%", p_limit: 5 });
    assert.deepEqual(wild.data, [], "search text is matched literally");
    const huge = await admin.rpc("admin_list_users", { p_limit: 100000 });
    assert.ok(huge.data.length <= 200, "a page is bounded");
  });

  it("admin rows are never written by a client", async () => {
    for (const token of [await signIn(userEmail), await signIn(adminEmail)]) {
      const c = h.client(null, token);
      const ins = await c.from("Q7_admin_users").insert({ user_id: userId, is_super_admin: true });
      assert.ok(ins.error, "insert refused");
      const upd = await c.from("Q7_admin_users").update({ is_super_admin: true }).eq("user_id", adminId).select();
      assert.ok(upd.error || upd.data?.length === 0, "update refused");
    }
    const rows = await h.db.query('SELECT user_id, is_super_admin FROM public."Q7_admin_users" WHERE user_id = ANY($1::uuid[])', [[adminId, userId]]);
    assert.deepEqual(rows.rows, [{ user_id: adminId, is_super_admin: false }]);
  });
});

describe("sync code rename", () => {
  it("refuses callers who are not a signed-in admin, changing nothing", async () => {
    const oldCode = await h.newCode();
    const newCode = vanityCode();
    const signedOut = h.client();
    const { data } = await signedOut.auth.signInWithPassword({ email: adminEmail, password });
    const revoked = data.session!.access_token;
    await signedOut.auth.signOut();
    const expired = signJwt({ role: "authenticated", sub: adminId, session_id: adminId, exp: Math.floor(Date.now() / 1000) - 10 }, h.secret);
    const cases: [string, string | null, number][] = [
      ["no token", null, 401],
      ["the public key", h.anonKey, 401],
      ["a forged token", signJwt({ role: "authenticated", sub: adminId, session_id: adminId }, "wrong"), 401],
      ["an expired token", expired, 401],
      ["a non-admin", await signIn(userEmail), 403],
      ["a signed-out admin", revoked, 403],
    ];
    for (const [name, token, status] of cases) {
      const r = await rename(token, { oldCode, newCode });
      assert.equal(r.status, status, name);
      assert.equal(r.reply.success, false, name);
      assert.ok(r.reply.error, name);
    }
    assert.equal((await rowsOf(oldCode)).codes, 1);
    assert.equal((await rowsOf(newCode)).codes, 0);
  });

  it("checks the codes as typed", async () => {
    const token = await signIn(adminEmail);
    const oldCode = await h.newCode();
    const cases: [unknown, unknown, string][] = [
      ["ABCD-EFGH-JKLM", vanityCode(), "exactly 8 or 16"],
      [oldCode, "ABCD-EF!H", "only alphanumeric"],
      [oldCode, "abcd-efgh", "only alphanumeric"], // a new code is capitals and digits, as generated ones
      [oldCode, 12345678, "exactly 8 or 16"],
      [oldCode, oldCode.replace(/-/g, ""), "must be different"],
      ["ZZZZ-ZZZZ-ZZZZ-ZZZ9", vanityCode(), "not found"],
    ];
    for (const [from, to, message] of cases) {
      const r = await rename(token, { oldCode: from, newCode: to });
      assert.equal(r.status, 400, `${from} -> ${to}`);
      assert.match(String(r.reply.error), new RegExp(message), `${from} -> ${to}`);
    }
    assert.equal((await rowsOf(oldCode)).codes, 1);
  });

  it("moves every row of the code, readable under the new code, and retires the old one", async () => {
    const token = await signIn(adminEmail);
    const oldCode = await h.newCode();
    const oldKey = keyFor(oldCode);
    const device = `windows_${Date.now()}_dev`;
    const old = h.client(oldCode);
    assert.equal((await h.client().rpc("link_device_to_sync_code", { p_sync_code: oldCode, p_device_id: device, p_ip_address: null, p_user_agent: null })).data.success, true);
    const taskId = uid();
    const stray = `${randomBytes(16).toString("base64")}:${randomBytes(16).toString("base64")}`; // under no key of ours
    await old.from("Q7_tasks").insert([
      taskRow(oldCode, taskId, { text: "[ENCRYPTED]", text_encrypted: encryptPlain("Milk & honey", oldKey) }),
      taskRow(oldCode, uid(), { text: "[ENCRYPTED]", text_encrypted: stray }),
    ]);
    await old.from("Q7_task_lists").insert({ sync_code: oldCode, name: "[ENCRYPTED]", name_encrypted: encryptPlain("Home", oldKey), position: 1 });
    await old.from("Q7_user_settings").insert({ sync_code: oldCode, platform: "windows", theme: "dark" });
    const reminderId = `rem_${Date.now()}_abcdefg`;
    const rem = await old.rpc("upsert_reminder_with_sync_code", {
      p_reminder_id: reminderId,
      p_sync_code: oldCode,
      p_task_client_id: taskId,
      p_task_text: encryptPlain("Milk & honey", oldKey),
      p_reminder_text: encryptPlain("buy it", oldKey),
      p_fire_date: "2030-01-01T09:00:00Z",
    });
    assert.equal(rem.error, null);
    // A table added later is found from the catalogue.
    await h.db.query('CREATE TABLE public."Q7_rename_probe" (id serial PRIMARY KEY, sync_code text, note text)');
    await h.db.query('INSERT INTO public."Q7_rename_probe" (sync_code, note) VALUES ($1, $2)', [oldCode, encryptPlain("probe", oldKey)]);
    try {
      const before = await rowsOf(oldCode);
      const newCode = vanityCode();
      const r = await rename(token, { oldCode: oldCode.replace(/-/g, ""), newCode: ` ${newCode.replace("-", "")} ` });
      assert.equal(r.status, 200, JSON.stringify(r.reply));
      assert.deepEqual(
        [r.reply.success, r.reply.old_code, r.reply.new_code, r.reply.tasks_updated, r.reply.devices_updated],
        [true, oldCode, newCode, 2, 1],
      );
      assert.deepEqual(await rowsOf(newCode), before, "every row followed");
      assert.deepEqual(Object.values(await rowsOf(oldCode)), [0, 0, 0, 0, 0, 0]);

      const newKey = keyFor(newCode);
      const fresh = h.client(newCode);
      const tasks = await fresh.from("Q7_tasks").select("client_id, text_encrypted").eq("sync_code", newCode);
      const texts = new Map(tasks.data!.map((t) => [t.client_id, t.text_encrypted]));
      assert.equal(decryptStored(texts.get(taskId)!, newKey), "Milk & honey");
      assert.ok([...texts.values()].includes(stray), "a text unreadable before is left as it was");
      const lists = await fresh.from("Q7_task_lists").select("name_encrypted").eq("sync_code", newCode);
      assert.equal(decryptStored(lists.data![0].name_encrypted, newKey), "Home");
      const reminders = await fresh.from("Q7_reminders").select("task_text, reminder_text").eq("sync_code", newCode);
      assert.deepEqual(
        [decryptStored(reminders.data![0].task_text, newKey), decryptStored(reminders.data![0].reminder_text, newKey)],
        ["Milk & honey", "buy it"],
      );
      const settings = await fresh.from("Q7_user_settings").select("theme").eq("sync_code", newCode);
      assert.deepEqual(settings.data, [{ theme: "dark" }]);
      const probe = await h.db.query('SELECT note FROM public."Q7_rename_probe" WHERE sync_code = $1', [newCode]);
      assert.equal(decryptStored(probe.rows[0].note, newKey), "probe");

      const link = (code: string) => h.client().rpc("link_device_to_sync_code", { p_sync_code: code, p_device_id: "windows_9_other", p_ip_address: null, p_user_agent: null });
      assert.equal((await link(newCode)).data.success, true, "a device links with the new code");
      assert.equal((await link(oldCode)).data.success, false, "the old code is gone");

      const other = await h.newCode();
      const back = await rename(token, { oldCode: other, newCode: oldCode });
      assert.equal(back.status, 400);
      assert.match(String(back.reply.error), /used before/, "the old code is never taken again");
    } finally {
      await h.db.query('DROP TABLE public."Q7_rename_probe"');
    }
  });

  it("leaves the renamed-away code admitting nothing: no realtime token, no write, no row", async () => {
    const token = await signIn(adminEmail);
    const oldCode = await h.newCode();
    const old = h.client(oldCode);
    const before = uid();
    assert.equal((await old.from("Q7_tasks").insert(taskRow(oldCode, before))).error, null);
    const earlierToken = await h.realtimeToken(oldCode);
    const newCode = vanityCode();
    assert.equal((await rename(token, { oldCode, newCode })).status, 200);

    const minted = await old.rpc("create_realtime_token", { p_sync_code: oldCode });
    assert.equal(minted.data, null, "no realtime token for a retired code");
    assert.match(String(minted.error?.message), /renamed/);
    const writes: [string, { error: { message: string } | null }][] = [
      ["insert", await old.from("Q7_tasks").insert(taskRow(oldCode, uid()))],
      ["upsert", await old.from("Q7_tasks").upsert(taskRow(oldCode, before), { onConflict: "client_id" })],
      ["list", await old.from("Q7_task_lists").insert({ sync_code: oldCode, name: "x", position: 0 })],
      ["settings", await old.from("Q7_user_settings").insert({ sync_code: oldCode, platform: "windows", theme: "dark" })],
      ["reminder", await old.rpc("upsert_reminder_with_sync_code", { p_reminder_id: `rem_${Date.now()}_retired`, p_sync_code: oldCode, p_fire_date: "2030-01-01T09:00:00Z" })],
      ["lists procedure", await old.rpc("ensure_default_task_lists", { p_sync_code: oldCode })],
      ["reorder", await old.rpc("reorder_tasks_guarded", { p_sync_code: oldCode, p_ordered_client_ids: [], p_pinned_client_ids: [], p_expected_checksum: "" })],
    ];
    for (const [what, reply] of writes) assert.ok(reply.error, `${what} with the retired code was taken`);
    // A realtime token minted before the rename reads nothing either.
    const viaToken = await h.client(null, earlierToken).from("Q7_tasks").insert(taskRow(oldCode, uid()));
    assert.ok(viaToken.error, "a write under an earlier realtime token of the retired code was taken");
    assert.deepEqual(Object.values(await rowsOf(oldCode)), [0, 0, 0, 0, 0, 0], "nothing was written under the old code");
    assert.deepEqual((await old.from("Q7_tasks").select("client_id")).data, []);

    const fresh = h.client(newCode);
    assert.equal((await fresh.from("Q7_tasks").insert(taskRow(newCode, uid()))).error, null, "the new code takes writes");
    assert.equal((await fresh.rpc("create_realtime_token", { p_sync_code: newCode })).error, null, "and mints tokens");
  });

  it("closes the renamed-away code's realtime channels and refuses its joins and renewals with REST's reason", async () => {
    const token = await signIn(adminEmail);
    const oldCode = await h.newCode();
    const earlierToken = await h.realtimeToken(oldCode);
    const open = await openRealtimeSocket(h);
    await joinChannels(open, oldCode, earlierToken, 1, "open");
    const errorOf = (s: RawSocket, topic: string) =>
      (s.frames.find((f) => f.topic === topic && f.event === "phx_error")?.payload as { reason?: string } | undefined)?.reason;
    assert.equal((await rename(token, { oldCode, newCode: vanityCode() })).status, 200);
    const rest = await h.client(oldCode).rpc("create_realtime_token", { p_sync_code: oldCode });
    const restReason = String(rest.error?.message);
    assert.match(restReason, /renamed/);

    await until(() => errorOf(open, "realtime:open0") !== undefined, "the open channel closed");
    assert.equal(errorOf(open, "realtime:open0"), restReason);
    const joined = await subscribe(await h.subscriber(earlierToken), "tasks-changes", "Q7_tasks", `sync_code=eq.${oldCode}`);
    assert.equal(joined.status, "CHANNEL_ERROR");
    assert.equal(joined.reason, restReason);

    // A renewal on a channel that the retirement's announcement never reached.
    const quiet = await h.newCode();
    const quietToken = await h.realtimeToken(quiet);
    const renewing = await openRealtimeSocket(h);
    await joinChannels(renewing, quiet, quietToken, 1, "renewing");
    await h.db.query("INSERT INTO q7_private.retired_sync_codes (code) VALUES ($1)", [quiet]);
    renewing.ws.send(JSON.stringify({ topic: "realtime:renewing0", event: "access_token", payload: { access_token: quietToken }, ref: "r1", join_ref: "realtime:renewing0" }));
    await until(() => errorOf(renewing, "realtime:renewing0") !== undefined, "the renewal refused");
    assert.equal(errorOf(renewing, "realtime:renewing0"), restReason);
    renewing.ws.send(JSON.stringify({ topic: "realtime:again", event: "phx_join", payload: { config: { postgres_changes: [{ event: "*", schema: "public", table: "Q7_tasks", filter: `sync_code=eq.${quiet}` }] }, access_token: quietToken }, ref: "j2", join_ref: "j2" }));
    await until(() => renewing.frames.some((f) => f.topic === "realtime:again" && f.event === "phx_reply"), "the join's reply");
    const reply = renewing.frames.find((f) => f.topic === "realtime:again")!.payload as { status: string; response: { reason?: string } };
    assert.deepEqual([reply.status, reply.response.reason], ["error", restReason]);
    assert.equal(h.standIn.realtime.subscriberCount(), 0);
    for (const s of [open, renewing]) s.ws.close();
    await Promise.all([open.closed, renewing.closed]);
  });

  it("refuses a new code that has rows anywhere, even without a registry entry", async () => {
    const token = await signIn(adminEmail);
    const oldCode = await h.newCode();
    const squatted = vanityCode();
    await h.db.query("INSERT INTO public.\"Q7_user_settings\" (sync_code, platform) VALUES ($1, 'windows')", [squatted]);
    const r = await rename(token, { oldCode, newCode: squatted });
    assert.equal(r.status, 400);
    assert.match(String(r.reply.error), /exists already/);
    assert.equal((await rowsOf(oldCode)).codes, 1);
  });

  it("loses no acknowledged write of six devices inserting while the code is renamed", async () => {
    const token = await signIn(adminEmail);
    const oldCode = await h.newCode();
    const newCode = vanityCode();
    const acknowledged: string[] = [];
    const refusals = new Set<string>();
    let renaming = false;
    // Each writer keeps inserting until its first refusal once the rename began.
    const writer = async (): Promise<void> => {
      const c = h.client(oldCode);
      for (;;) {
        const id = uid();
        const r = await c.from("Q7_tasks").insert(taskRow(oldCode, id)).select("client_id");
        if (r.error === null && r.data?.length === 1) acknowledged.push(id);
        else if (renaming) {
          refusals.add(String(r.status));
          return;
        } else assert.fail(`an insert before the rename failed: ${r.error?.message}`);
      }
    };
    const writers = Array.from({ length: 6 }, writer);
    await until(() => acknowledged.length >= 12, "inserts before the rename", 30_000);
    renaming = true;
    const r = await rename(token, { oldCode, newCode });
    assert.equal(r.status, 200, JSON.stringify(r.reply));
    await Promise.all(writers);
    assert.deepEqual([...refusals], ["401"], "a write after the rename is refused as for a retired code");
    const under = await h.db.query<{ sync_code: string; n: string }>(
      'SELECT sync_code, count(*) AS n FROM public."Q7_tasks" WHERE client_id = ANY($1) GROUP BY 1',
      [acknowledged],
    );
    assert.deepEqual(
      under.rows.map((row) => [row.sync_code === newCode ? "new code" : "old code", Number(row.n)]),
      [["new code", acknowledged.length]],
    );
    assert.equal((await rowsOf(oldCode)).tasks, 0, "nothing stays under the retired code");
  });

  it("lets one of two racing renames of a code win, with nothing half-moved", async () => {
    const token = await signIn(adminEmail);
    const oldCode = await h.newCode();
    await h.client(oldCode).from("Q7_tasks").insert(Array.from({ length: 40 }, () => taskRow(oldCode, uid())));
    const targets = [vanityCode(), vanityCode()];
    const results = await Promise.all(targets.map((newCode) => rename(token, { oldCode, newCode })));
    assert.deepEqual(results.map((r) => r.status).sort(), [200, 400]);
    const winner = targets[results.findIndex((r) => r.status === 200)];
    const loser = targets[results.findIndex((r) => r.status !== 200)];
    assert.equal((await rowsOf(winner)).tasks, 40);
    assert.deepEqual([(await rowsOf(loser)).tasks, (await rowsOf(oldCode)).tasks], [0, 0]);
  });
});
