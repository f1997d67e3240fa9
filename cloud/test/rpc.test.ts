// Remote procedures, called by argument names as the page calls them.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { after, before, beforeEach, describe, it } from "node:test";
import { raw, startHarness, taskRow, uid, type Harness } from "./harness.ts";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h.close();
});
beforeEach(async () => {
  await h.db.query("TRUNCATE q7_private.rate_events");
});

const CODE_FORM = /^[A-Z2-9]{4}-[A-Z2-9]{4}-[A-Z2-9]{4}-[A-Z2-9]{4}$/;

describe("create_sync_code", () => {
  it("makes distinct codes in the shared form, with a null address", async () => {
    const c = h.client();
    const seen = new Set<string>();
    for (let i = 0; i < 3; i++) {
      const { data, error } = await c.rpc("create_sync_code", { p_device_id: "windows_1_a", p_ip_address: null, p_user_agent: "Q7-Tasks/windows/test" });
      assert.equal(error, null);
      assert.equal(data.success, true);
      assert.match(data.sync_code, CODE_FORM);
      seen.add(data.sync_code);
    }
    assert.equal(seen.size, 3);
  });

  it("limits creations per address the server sees, not the one the caller reports", async () => {
    const c = h.client();
    const replies = [];
    for (let i = 0; i < 11; i++) {
      const { data } = await c.rpc("create_sync_code", { p_device_id: "windows_1_b", p_ip_address: `10.0.0.${i}`, p_user_agent: null });
      replies.push(data);
    }
    assert.ok(replies.slice(0, 10).every((r) => r.success === true));
    assert.ok(replies[9].warning && replies[9].warning_message_en, "a warning near the limit");
    const last = replies[10];
    assert.equal(last.success, false);
    assert.equal(last.error, "rate_limit_exceeded");
    assert.equal(last.reason, "hourly_limit_exceeded");
    assert.ok(Date.parse(last.blocked_until) > Date.now());
    assert.ok(last.message_en);
  });
});

describe("the caller's address", () => {
  it("is the first x-forwarded-for address the edge passes, else the stand-in's own setting", async () => {
    const cases: [string, Record<string, string>, string, string][] = [
      ["edge header", { "x-forwarded-for": "203.0.113.5, 10.0.0.1" }, "127.0.0.1", "203.0.113.5"],
      ["one address", { "x-forwarded-for": " 198.51.100.7 " }, "", "198.51.100.7"],
      ["no header", {}, "10.1.1.1", "10.1.1.1"],
      ["empty header", { "x-forwarded-for": "" }, "10.1.1.2", "10.1.1.2"],
      ["nothing", {}, "", "unknown"],
    ];
    for (const [name, headers, setting, expected] of cases) {
      const r = await h.db.query<{ ip: string }>(
        "SELECT set_config('request.headers', $1, false), set_config('request.client_ip', $2, false), q7_private.request_client_ip() AS ip",
        [JSON.stringify(headers), setting],
      );
      assert.equal(r.rows[0].ip, expected, name);
    }
    await h.db.query("RESET request.headers; RESET request.client_ip");
  });

  it("is the peer the stand-in saw, whatever x-forwarded-for the caller sends it", async () => {
    const replies = [];
    for (let i = 0; i < 11; i++) {
      const r = await raw(h, "/rest/v1/rpc/create_sync_code", {
        method: "POST",
        headers: { "Content-Type": "application/json", "x-forwarded-for": `192.0.2.${i}` },
        body: JSON.stringify({ p_device_id: "windows_1_xff", p_ip_address: null, p_user_agent: null }),
      });
      replies.push(JSON.parse(r.body));
    }
    assert.ok(replies.slice(0, 10).every((r) => r.success === true));
    assert.equal(replies[10].error, "rate_limit_exceeded");
    const seen = await h.db.query("SELECT DISTINCT seen_ip FROM q7_private.rate_events WHERE kind = 'create_code'");
    assert.deepEqual(seen.rows, [{ seen_ip: "127.0.0.1" }]);
  });
});

describe("link_device_to_sync_code", () => {
  it("links to an existing code and refuses an unknown one with remaining attempts", async () => {
    const code = await h.newCode();
    const c = h.client();
    const ok = await c.rpc("link_device_to_sync_code", { p_sync_code: code, p_device_id: "windows_2_a", p_ip_address: null, p_user_agent: null });
    assert.equal(ok.error, null);
    assert.equal(ok.data.success, true);
    const bad = await c.rpc("link_device_to_sync_code", { p_sync_code: "NOPE-NOPE-NOPE-NOPE", p_device_id: "windows_2_a", p_ip_address: null, p_user_agent: null });
    assert.deepEqual(
      [bad.data.success, bad.data.error, bad.data.attempts_remaining_hour, bad.data.attempts_remaining_day],
      [false, "invalid_sync_code", 4, 49],
    );
    const lower = await c.rpc("link_device_to_sync_code", { p_sync_code: code.toLowerCase(), p_device_id: "windows_2_a", p_ip_address: null, p_user_agent: null });
    assert.equal(lower.data.error, "invalid_sync_code", "the code is matched exactly");
  });

  it("locks an address out after five failures in an hour, even for a valid code", async () => {
    const code = await h.newCode();
    const c = h.client();
    for (let i = 0; i < 5; i++) {
      await c.rpc("link_device_to_sync_code", { p_sync_code: `BAD${i}-XXXX`, p_device_id: "windows_3", p_ip_address: null, p_user_agent: null });
    }
    const { data } = await c.rpc("link_device_to_sync_code", { p_sync_code: code, p_device_id: "windows_3", p_ip_address: null, p_user_agent: null });
    assert.equal(data.error, "rate_limit_exceeded");
    assert.equal(data.reason, "hourly_limit_exceeded");
    assert.ok(data.blocked_until);
  });
});

describe("reorder_tasks_guarded", () => {
  async function seed(code: string): Promise<string[]> {
    const ids = [uid(), uid(), uid(), uid()];
    const c = h.client(code);
    await c.from("Q7_tasks").insert([
      taskRow(code, ids[0], { sort_order: 0 }),
      taskRow(code, ids[1], { sort_order: 1 }),
      taskRow(code, ids[2], { sort_order: 2 }),
      taskRow(code, ids[3], { is_pinned: true, pin_order: 0, sort_order: 5 }),
    ]);
    return ids;
  }
  const order = async (code: string) =>
    (await h.db.query<{ client_id: string; sort_order: string; pin_order: string | null }>(
      'SELECT client_id, sort_order, pin_order FROM public."Q7_tasks" WHERE sync_code = $1 ORDER BY client_id',
      [code],
    )).rows;

  it("applies the order when the checksum matches and refuses a stale one unchanged", async () => {
    const code = await h.newCode();
    const ids = await seed(code);
    const c = h.client(code);
    const stale = await c.rpc("reorder_tasks_guarded", {
      p_sync_code: code,
      p_ordered_client_ids: [ids[2], ids[1], ids[0]],
      p_pinned_client_ids: [ids[3]],
      p_expected_checksum: `${ids[1]},${ids[0]},${ids[2]}`,
    });
    assert.equal(stale.error, null);
    assert.equal(stale.data, false);
    const before = await order(code);
    const applied = await c.rpc("reorder_tasks_guarded", {
      p_sync_code: code,
      p_ordered_client_ids: [ids[2], ids[1], ids[0]],
      p_pinned_client_ids: [ids[3]],
      p_expected_checksum: ids.slice(0, 3).join(","),
    });
    assert.equal(applied.data, true);
    const rows = await c.from("Q7_tasks").select("client_id, sort_order").eq("is_pinned", false).order("sort_order");
    assert.deepEqual(rows.data!.map((r) => r.client_id), [ids[2], ids[1], ids[0]]);
    assert.notDeepEqual(await order(code), before);
  });

  it("matches the checksum of the stored order as the page reads it back, nulls included", async () => {
    const code = await h.newCode();
    const ids = [uid(), uid(), uid(), uid()];
    await h.client(code).from("Q7_tasks").insert([
      taskRow(code, ids[0], { sort_order: 2 }),
      taskRow(code, ids[1], { sort_order: null }),
      taskRow(code, ids[2], { sort_order: 1, is_pinned: null }),
      taskRow(code, ids[3], { sort_order: 0, updated_at: "2026-02-01T00:00:00.000Z" }),
    ]);
    const c = h.client(code);
    const read = await c
      .from("Q7_tasks")
      .select("client_id,is_pinned,deleted")
      .eq("sync_code", code)
      .order("is_pinned", { ascending: false })
      .order("pin_order", { ascending: true })
      .order("sort_order", { ascending: true })
      .order("updated_at", { ascending: false });
    const checksum = read.data!.filter((r) => r.is_pinned !== true && r.deleted !== true).map((r) => r.client_id).join(",");
    const r = await c.rpc("reorder_tasks_guarded", { p_sync_code: code, p_ordered_client_ids: ids, p_pinned_client_ids: [], p_expected_checksum: checksum });
    assert.equal(r.error, null);
    assert.equal(r.data, true, checksum);
  });

  it("takes null id lists and checksum, and needs the code in the header", async () => {
    const code = await h.newCode();
    const c = h.client(code);
    const empty = await c.rpc("reorder_tasks_guarded", { p_sync_code: code, p_ordered_client_ids: null, p_pinned_client_ids: null, p_expected_checksum: null });
    assert.equal(empty.error, null);
    assert.equal(empty.data, true, "no tasks: the empty checksum matches");
    const ids = await seed(code);
    const foreign = await h.client(await h.newCode()).rpc("reorder_tasks_guarded", {
      p_sync_code: code,
      p_ordered_client_ids: [ids[2]],
      p_pinned_client_ids: [],
      p_expected_checksum: ids.slice(0, 3).join(","),
    });
    assert.equal(foreign.error?.code, "42501");
    assert.equal(foreign.status, 401);
  });

  it("serialises concurrent reorders: exactly one of two on the same baseline wins", async () => {
    const code = await h.newCode();
    const ids = await seed(code);
    const c = h.client(code);
    const call = (o: string[]) =>
      c.rpc("reorder_tasks_guarded", { p_sync_code: code, p_ordered_client_ids: o, p_pinned_client_ids: [], p_expected_checksum: ids.slice(0, 3).join(",") });
    const results = await Promise.all([call([ids[2], ids[1], ids[0]]), call([ids[1], ids[2], ids[0]])]);
    assert.deepEqual(results.map((r) => r.data).sort(), [false, true]);
  });
});

describe("upsert_reminder_with_sync_code", () => {
  const args = (code: string, id: string, extra: Record<string, unknown> = {}) => ({
    p_reminder_id: id,
    p_sync_code: code,
    p_task_client_id: "task_1",
    p_task_server_id: null,
    p_task_text: "Call Anna",
    p_reminder_text: null,
    p_fire_date: "2026-12-24T18:00:00.000Z",
    p_recurrence_frequency: null,
    p_recurrence_custom_days: null,
    p_recurrence_end_date: null,
    p_notification_ids: null,
    p_deleted: false,
    ...extra,
  });

  it("inserts and updates with null and array arguments", async () => {
    const code = await h.newCode();
    const c = h.client(code);
    const id = uid("rem");
    assert.equal((await c.rpc("upsert_reminder_with_sync_code", args(code, id))).error, null);
    const upd = await c.rpc(
      "upsert_reminder_with_sync_code",
      args(code, id, { p_recurrence_frequency: "weekly", p_recurrence_custom_days: [1, -3], p_notification_ids: ["n1", 2] }),
    );
    assert.equal(upd.error, null);
    const row = await c.from("Q7_reminders").select("*").eq("reminder_id", id).single();
    assert.deepEqual(
      [row.data.recurrence_frequency, row.data.recurrence_custom_days, row.data.notification_ids, row.data.deleted],
      ["weekly", [1, -3], ["n1", 2], false],
    );
    assert.equal(Date.parse(row.data.fire_date), Date.parse("2026-12-24T18:00:00.000Z"));
  });

  it("never takes over a reminder id of another code", async () => {
    const a = await h.newCode();
    const b = await h.newCode();
    const id = uid("rem");
    await h.client(a).rpc("upsert_reminder_with_sync_code", args(a, id));
    const steal = await h.client(b).rpc("upsert_reminder_with_sync_code", args(b, id, { p_task_text: "mine" }));
    assert.equal(steal.error?.code, "42501");
    const r = await h.db.query('SELECT sync_code, task_text FROM public."Q7_reminders" WHERE reminder_id = $1', [id]);
    assert.deepEqual(r.rows[0], { sync_code: a, task_text: "Call Anna" });
  });
});

describe("log_sync_ip_address and device procedures", () => {
  it("records the reported and the seen address, nulls allowed", async () => {
    const code = await h.newCode();
    const c = h.client(code);
    const r = await c.rpc("log_sync_ip_address", { p_sync_code: code, p_device_id: null, p_ip_address: null });
    assert.equal(r.error, null);
    assert.equal(r.data, null);
    await c.rpc("log_sync_ip_address", { p_sync_code: code, p_device_id: "windows_9", p_ip_address: "203.0.113.9" });
    const rows = await h.db.query("SELECT reported_ip, seen_ip FROM q7_private.sync_ip_log WHERE sync_code = $1 ORDER BY id", [code]);
    assert.deepEqual(rows.rows, [
      { reported_ip: null, seen_ip: "127.0.0.1" },
      { reported_ip: "203.0.113.9", seen_ip: "127.0.0.1" },
    ]);
  });

  const secret = () => randomBytes(32).toString("hex");
  const remember = (code: string, device: string, deviceSecret: string) =>
    h.client(code).rpc("remember_device_for_sync_code", { p_sync_code: code, p_device_id: device, p_device_secret: deviceSecret });
  const find = (device: string, deviceSecret: string | null) =>
    h.client().rpc("find_sync_code_for_device", { p_device_id: device, p_device_secret: deviceSecret });

  it("recovers a device's newest code only with the device's own secret", async () => {
    const old = await h.newCode();
    const newer = await h.newCode();
    const device = `windows_${Date.now()}_dev`;
    const mine = secret();
    assert.equal((await remember(old, device, mine)).data, true);
    assert.equal((await remember(newer, device, mine)).data, true);
    assert.equal((await find(device, mine)).data, newer);
    // Using a code again makes it the newest.
    await remember(old, device, mine);
    assert.equal((await find(device, mine)).data, old);

    // The device id alone, a wrong secret or a planted row are no key.
    const planted = await h.newCode();
    await h.client(planted).from("Q7_tasks").insert(taskRow(planted, uid(), { device_id: device, updated_at: "2030-01-01T00:00:00Z" }));
    await remember(planted, device, secret());
    for (const wrong of [null, "", secret(), mine.toUpperCase()]) {
      assert.equal((await find(device, wrong)).data, null, `secret ${String(wrong).slice(0, 6)}`);
    }
    assert.equal((await find(device, mine)).data, old);
    assert.equal((await find(`${device}_other`, mine)).data, null, "the secret belongs to its device id");
  });

  it("remembers a device only for a code the caller presents and that exists", async () => {
    const code = await h.newCode();
    const device = `windows_${Date.now()}_rem`;
    const other = await h.newCode();
    const wrongHeader = await h.client(other).rpc("remember_device_for_sync_code", { p_sync_code: code, p_device_id: device, p_device_secret: secret() });
    assert.equal(wrongHeader.error?.code, "42501");
    assert.equal((await remember(code, device, "short")).data, false);
    assert.equal((await remember("ZZZZ-ZZZZ", device, secret())).data, false);
    const rows = await h.db.query("SELECT secret_hash FROM q7_private.device_secrets WHERE device_id = $1", [device]);
    assert.equal(rows.rowCount, 0);
  });

  it("moves a device's rows of its old code to a new code only with its secret", async () => {
    const old = await h.newCode();
    const other = await h.newCode();
    const device = `windows_${Date.now()}_mv`;
    const mine = secret();
    await remember(old, device, mine);
    await h.client(other).from("Q7_tasks").insert(taskRow(other, uid(), { device_id: device }));
    await h.client(old).from("Q7_tasks").insert(taskRow(old, uid(), { device_id: device }));
    const fresh = await h.newCode();
    const move = (deviceSecret: string | null, from: string) =>
      h.client(fresh).rpc("move_device_tasks_to_sync_code", { p_device_id: device, p_new_sync_code: fresh, p_old_sync_code: from, p_device_secret: deviceSecret });
    assert.deepEqual((await move(null, old)).data, []);
    assert.deepEqual((await move(secret(), old)).data, []);
    assert.deepEqual((await move(mine, other)).data, [], "a code the device never used stays");
    const moved = await move(mine, old);
    assert.equal(moved.error, null);
    assert.equal((moved.data as string[]).length, 1);
    const codes = await h.db.query('SELECT sync_code FROM public."Q7_tasks" WHERE device_id = $1', [device]);
    assert.deepEqual(codes.rows.map((r) => r.sync_code).sort(), [fresh, other].sort());
  });

  it("moves an encrypted row only with its text encrypted again for the new code", async () => {
    const old = await h.newCode();
    const device = `windows_${Date.now()}_enc`;
    const [plain, given, kept, deleted] = [uid(), uid(), uid(), uid()];
    const mine = secret();
    await remember(old, device, mine);
    const sealed = { text: "[ENCRYPTED]", text_encrypted: "AAAAAAAAAAAAAAAAAAAAAA==:b2xk" };
    await h.client(old).from("Q7_tasks").insert([
      taskRow(old, plain, { device_id: device }),
      taskRow(old, given, { device_id: device, ...sealed }),
      taskRow(old, kept, { device_id: device, ...sealed }),
      taskRow(old, deleted, { device_id: device, deleted: true }),
    ]);
    const fresh = await h.newCode();
    const moved = await h.client(fresh).rpc("move_device_tasks_to_sync_code", {
      p_device_id: device,
      p_new_sync_code: fresh,
      p_old_sync_code: old,
      p_texts: { [given]: "BBBBBBBBBBBBBBBBBBBBBB==:bmV3", [kept]: 7 },
      p_device_secret: mine,
    });
    assert.equal(moved.error, null);
    assert.deepEqual((moved.data as string[]).sort(), [plain, given].sort());
    const rows = await h.db.query('SELECT client_id, sync_code, text, text_encrypted FROM public."Q7_tasks" WHERE device_id = $1', [device]);
    const byId = new Map(rows.rows.map((r) => [r.client_id, r]));
    assert.deepEqual(byId.get(given), { client_id: given, sync_code: fresh, text: "[ENCRYPTED]", text_encrypted: "BBBBBBBBBBBBBBBBBBBBBB==:bmV3" });
    assert.equal(byId.get(kept).sync_code, old, "still under the old key: it stays");
    assert.equal(byId.get(deleted).sync_code, old);
    assert.equal(byId.get(plain).sync_code, fresh);
  });

  it("stops answering device look-ups after 20 misses from one address", async () => {
    const code = await h.newCode();
    const device = `windows_${Date.now()}_known`;
    const mine = secret();
    await remember(code, device, mine);
    for (let i = 0; i < 20; i++) await find(`windows_guess_${i}`, secret());
    assert.equal((await find(device, mine)).data, null);
  });

  it("makes the three default lists once, however many ask at the same time", async () => {
    const code = await h.newCode();
    const c = h.client(code);
    const replies = await Promise.all(Array.from({ length: 6 }, () => c.rpc("ensure_default_task_lists", { p_sync_code: code })));
    for (const r of replies) {
      assert.equal(r.error, null);
      assert.deepEqual(r.data.map((l: { name: string; position: number; is_default: boolean }) => [l.name, l.position, l.is_default]), [
        ["Personal", 0, true],
        ["Work", 1, false],
        ["Shopping", 2, false],
      ]);
    }
    const n = await h.db.query('SELECT count(*)::int AS n FROM public."Q7_task_lists" WHERE sync_code = $1', [code]);
    assert.equal(n.rows[0].n, 3);
    const foreign = await h.client(await h.newCode()).rpc("ensure_default_task_lists", { p_sync_code: code });
    assert.equal(foreign.error?.code, "42501");
  });

  it("answers an unknown procedure or argument with PGRST202", async () => {
    for (const [name, body] of [["no_such_procedure", {}], ["log_sync_ip_address", { p_sync_code: "X", p_bogus: 1 }]] as const) {
      const { error, status } = await h.client().rpc(name, body);
      assert.equal(status, 404);
      assert.equal(error?.code, "PGRST202");
    }
  });
});

describe("pgcrypto callers", () => {
  it("find it in the extensions schema too, where the hosted service keeps it", async () => {
    const { rows } = await h.db.query<{ name: string; config: string[] | null }>(
      `SELECT p.oid::regprocedure::text AS name, p.proconfig AS config
         FROM pg_proc p JOIN pg_language l ON l.oid = p.prolang
        WHERE l.lanname IN ('sql', 'plpgsql')
          AND p.pronamespace::regnamespace::text IN ('public', 'auth', 'q7_private')
          AND p.prosrc ~ '\\m(gen_random_bytes|digest|hmac|crypt|gen_salt|encrypt|decrypt|encrypt_iv|decrypt_iv|pgp_[a-z_]+)\\s*\\('`,
    );
    assert.ok(rows.some((row) => row.name.startsWith("q7_private.sign_jwt")), "the signing function calls pgcrypto");
    const missing = rows.filter(({ config }) => !(config ?? []).some((c) => /^search_path=.*\bextensions\b/.test(c)));
    assert.deepEqual(missing.map((row) => row.name), []);
  });
});
