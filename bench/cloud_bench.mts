// The stand-in's cost over the same SQL run directly through pg, realtime
// delivery latency with 100 subscribers, and realtime delivery behind another
// code's burst with 5,000 idle channels beside the same with none. Run by
// scripts/bench-cloud.
import { asCaller, type RequestContext } from "../cloud/local/db.ts";
import { joinChannels, openRealtimeSocket, startHarness, taskRow, uid } from "../cloud/test/harness.ts";

// Every subscriber here comes from loopback, so one address holds them all.
const h = await startHarness({ realtime: { maxSocketsPerAddress: 1000 } });
const code = await h.newCode();
const ctx: RequestContext = { role: "anon", claims: { role: "anon" }, headers: { "x-sync-code": code }, clientIp: "127.0.0.1" };

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}
function p95(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * 0.95))];
}
const ms = (t0: bigint): number => Number(process.hrtime.bigint() - t0) / 1e6;
const rows: [string, string, string, string][] = [];

// 1,000 rows of one code, read the way a sync reads them.
const client = h.client(code);
const seed = Array.from({ length: 1000 }, (_, i) => taskRow(code, uid(), { sort_order: i, text: `task number ${i}` }));
await client.from("Q7_tasks").insert(seed);

const readSql = `SELECT coalesce(json_agg(_r), '[]')::text AS rows FROM (SELECT _t.* FROM public."Q7_tasks" _t
  WHERE _t."sync_code" = $1 ORDER BY _t."is_pinned" DESC, _t."pin_order" ASC, _t."sort_order" ASC, _t."updated_at" DESC) _r`;
const viaApi: number[] = [];
const direct: number[] = [];
for (let i = 0; i < 30; i++) {
  let t0 = process.hrtime.bigint();
  const { data } = await client
    .from("Q7_tasks")
    .select("*")
    .eq("sync_code", code)
    .order("is_pinned", { ascending: false })
    .order("pin_order", { ascending: true })
    .order("sort_order", { ascending: true })
    .order("updated_at", { ascending: false });
  if (data?.length !== 1000) throw new Error("sync read returned the wrong rows");
  viaApi.push(ms(t0));
  t0 = process.hrtime.bigint();
  await asCaller(h.standIn.pool, ctx, async (c) => JSON.parse((await c.query(readSql, [code])).rows[0].rows));
  direct.push(ms(t0));
}
rows.push(["sync read, 1,000 rows (median of 30)", `${median(viaApi).toFixed(2)} ms`, `${median(direct).toFixed(2)} ms`, `${(median(viaApi) / median(direct)).toFixed(2)}x`]);

// 1,000 single-row upserts on client_id, one after another.
const upsertSql = `INSERT INTO public."Q7_tasks" AS _i ("client_id", "sync_code", "text", "sort_order", "updated_at")
  SELECT _s."client_id", _s."sync_code", _s."text", _s."sort_order", _s."updated_at" FROM json_populate_recordset(NULL::public."Q7_tasks", $1::json) _s
  ON CONFLICT ("client_id") DO UPDATE SET "sync_code" = EXCLUDED."sync_code", "text" = EXCLUDED."text", "sort_order" = EXCLUDED."sort_order", "updated_at" = EXCLUDED."updated_at"`;
const ids = seed.map((r) => r.client_id as string);
let t0 = process.hrtime.bigint();
for (let i = 0; i < ids.length; i++) {
  const { error } = await client
    .from("Q7_tasks")
    .upsert({ client_id: ids[i], sync_code: code, text: `edited ${i}`, sort_order: i + 1, updated_at: new Date().toISOString() }, { onConflict: "client_id" });
  if (error) throw new Error(error.message);
}
const apiUpserts = ms(t0);
t0 = process.hrtime.bigint();
for (let i = 0; i < ids.length; i++) {
  const row = { client_id: ids[i], sync_code: code, text: `again ${i}`, sort_order: i + 2, updated_at: new Date().toISOString() };
  await asCaller(h.standIn.pool, ctx, (c) => c.query(upsertSql, [JSON.stringify([row])]));
}
const directUpserts = ms(t0);
rows.push(["1,000 single-row upserts (total)", `${apiUpserts.toFixed(0)} ms`, `${directUpserts.toFixed(0)} ms`, `${(apiUpserts / directUpserts).toFixed(2)}x`]);

// Realtime: 100 subscribers of one code, each on its own socket.
const subscribers = 100;
const received = new Map<string, number[]>();
const sent = new Map<string, bigint>();
const realtimeToken = await h.realtimeToken(code);
const benchClients = await Promise.all(Array.from({ length: subscribers }, () => h.subscriber(realtimeToken)));
await Promise.all(
  benchClients.map((c, i) =>
    new Promise<void>((resolve, reject) => {
      c
        .channel(`bench-${i}`)
        .on("postgres_changes" as never, { event: "UPDATE", schema: "public", table: "Q7_tasks", filter: `sync_code=eq.${code}` } as never, (p: { new: { text: string } }) => {
          const at = sent.get(p.new.text);
          if (at !== undefined) (received.get(p.new.text) ?? received.set(p.new.text, []).get(p.new.text)!).push(ms(at));
        })
        .subscribe((s: string) => (s === "SUBSCRIBED" ? resolve() : s === "CHANNEL_ERROR" ? reject(new Error(s)) : undefined));
    }),
  ),
);
const latencies: number[] = [];
for (let i = 0; i < 20; i++) {
  const text = `rt ${i}`;
  sent.set(text, process.hrtime.bigint());
  await asCaller(h.standIn.pool, ctx, (c) => c.query('UPDATE public."Q7_tasks" SET text = $1 WHERE client_id = $2', [text, ids[0]]));
  for (let w = 0; w < 400 && (received.get(text)?.length ?? 0) < subscribers; w++) await new Promise((r) => setTimeout(r, 5));
  latencies.push(...(received.get(text) ?? []));
}
const delivered = latencies.length;
rows.push([`realtime delivery, ${subscribers} subscribers x 20 updates`, `median ${median(latencies).toFixed(2)} ms`, `p95 ${p95(latencies).toFixed(2)} ms`, `${delivered}/${subscribers * 20} delivered`]);

// Realtime behind a burst: another code writes 3,000 rows at once, then the
// watched code one; the time until the watcher has it, with no idle channels
// (the floor) and with 5,000 idle channels of a code nobody writes.
const burstCode = await h.newCode();
const watchedCode = await h.newCode();
const watcher = await openRealtimeSocket(h);
await joinChannels(watcher, watchedCode, await h.realtimeToken(watchedCode), 1, "watched");
async function behindBurst(rounds: number): Promise<number[]> {
  const out: number[] = [];
  for (let r = 0; r < rounds; r++) {
    const seen = watcher.frames.filter((f) => f.event === "postgres_changes").length;
    await h.db.query('INSERT INTO public."Q7_tasks" (client_id, sync_code, text) SELECT $1 || g, $2, $3 FROM generate_series(1, 3000) g', [
      uid(),
      burstCode,
      "burst",
    ]);
    await h.db.query('INSERT INTO public."Q7_tasks" (client_id, sync_code, text) VALUES ($1, $2, $3)', [uid(), watchedCode, "watched"]);
    const t = process.hrtime.bigint();
    for (let w = 0; w < 6000 && watcher.frames.filter((f) => f.event === "postgres_changes").length <= seen; w++) {
      await new Promise((r) => setTimeout(r, 2));
    }
    out.push(ms(t));
  }
  return out;
}
const floor = median(await behindBurst(5));
const idleCode = await h.newCode();
const channelsBefore = h.standIn.realtime.subscriberCount();
const idleToken = await h.realtimeToken(idleCode);
const idleSockets = await Promise.all(Array.from({ length: 50 }, () => openRealtimeSocket(h)));
await Promise.all(idleSockets.map((s, i) => joinChannels(s, idleCode, idleToken, 100, `idle${i}-`)));
const idleChannels = h.standIn.realtime.subscriberCount() - channelsBefore;
const withIdle = median(await behindBurst(5));
rows.push([
  `realtime behind a 3,000-row burst, ${idleChannels} idle channels (median of 5)`,
  `${withIdle.toFixed(1)} ms`,
  `${floor.toFixed(1)} ms with none`,
  `${(withIdle / floor).toFixed(2)}x`,
]);
for (const s of [...idleSockets, watcher]) s.ws.close();

// Another code while one code's change fans out to 3,000 reading channels:
// the time until its own change arrives and a REST read of it is answered,
// against the same with no burst (the floor). The goal is under 500 ms.
const fanCode = await h.newCode();
const fanToken = await h.realtimeToken(fanCode);
const readers = await Promise.all(Array.from({ length: 30 }, () => openRealtimeSocket(h)));
await Promise.all(readers.map((s, i) => joinChannels(s, fanCode, fanToken, 100, `fan${i}-`)));
for (const s of readers) s.ws.removeAllListeners("message"); // read, not kept
const quietCode = await h.newCode();
const quietWatcher = await openRealtimeSocket(h);
await joinChannels(quietWatcher, quietCode, await h.realtimeToken(quietCode), 1, "quiet");
const quietClient = h.client(quietCode);
async function beside(burstRows: number): Promise<{ event: number; rest: number }> {
  const seen = quietWatcher.frames.filter((f) => f.event === "postgres_changes").length;
  if (burstRows > 0) {
    await h.db.query('INSERT INTO public."Q7_tasks" (client_id, sync_code, text) SELECT $1 || g, $2, $3 FROM generate_series(1, $4::int) g', [
      uid(),
      fanCode,
      "burst",
      burstRows,
    ]);
  }
  const t = process.hrtime.bigint();
  const rest = quietClient.from("Q7_tasks").select("client_id").limit(1).then(() => ms(t));
  await h.db.query('INSERT INTO public."Q7_tasks" (client_id, sync_code, text) VALUES ($1, $2, $3)', [uid(), quietCode, "quiet"]);
  for (let w = 0; w < 10000 && quietWatcher.frames.filter((f) => f.event === "postgres_changes").length <= seen; w++) {
    await new Promise((r) => setTimeout(r, 1));
  }
  const event = ms(t);
  const restMs = await rest;
  // Let the burst finish before the next round.
  await new Promise((r) => setTimeout(r, 50));
  for (let w = 0; w < 2000 && h.standIn.realtime.bufferedBytes() > 0; w++) await new Promise((r) => setTimeout(r, 5));
  return { event, rest: restMs };
}
const quiet: { event: number; rest: number }[] = [];
for (let r = 0; r < 5; r++) quiet.push(await beside(0));
const busy: { event: number; rest: number }[] = [];
for (let r = 0; r < 5; r++) busy.push(await beside(200));
const worst = (xs: { event: number; rest: number }[], k: "event" | "rest") => Math.max(...xs.map((x) => x[k]));
for (const k of ["event", "rest"] as const) {
  rows.push([
    `another code's ${k === "event" ? "change" : "REST read"} during a 200-row burst to 3,000 channels (worst of 5)`,
    `${worst(busy, k).toFixed(1)} ms`,
    `${worst(quiet, k).toFixed(1)} ms with no burst`,
    `${(worst(busy, k) / Math.max(worst(quiet, k), 0.1)).toFixed(2)}x`,
  ]);
}
for (const s of [...readers, quietWatcher]) s.ws.close();

console.log("| measure | through the stand-in | pg directly / spread | ratio / count |");
console.log("|---|---|---|---|");
for (const r of rows) console.log(`| ${r.join(" | ")} |`);
await h.close();
process.exit(0);
