import { describe, expect, it } from "vitest";
import { encryptText, isEncryptedValue } from "../sync/encryption";
import { REMINDERS_TABLE, createReminderDatabase, reminderFromRow, type ReminderClientLike } from "./database";
import { FakeDatabase } from "../sync/testing";
import { silentLog } from "./testing";
import type { Reminder } from "./types";

const CODE = "WXYZ-2345";

interface Query {
  table: string;
  op: string;
  filters: [string, unknown][];
  order: [string, boolean][];
  range?: [number, number];
  fields?: Record<string, unknown>;
}

type Answer = (q: Query) => { data?: unknown; error: { message: string } | null };

/** A query builder that records each query and answers it with `answer`. */
function fakeClient(answer: Answer, rpcAnswer: Answer = () => ({ data: {}, error: null })) {
  const queries: Query[] = [];
  const rpcs: { name: string; args: Record<string, unknown> }[] = [];
  const builder = (q: Query) => {
    const b = {
      eq: (c: string, v: unknown) => (q.filters.push([c, v]), b),
      in: (c: string, v: unknown[]) => (q.filters.push([`${c} in`, v]), b),
      order: (c: string, o: { ascending: boolean }) => (q.order.push([c, o.ascending]), b),
      range: (from: number, to: number) => ((q.range = [from, to]), b),
      select: () => b,
      maybeSingle: () => Promise.resolve(answer(q)),
      then: (ok: (v: unknown) => unknown, fail?: (e: unknown) => unknown) => Promise.resolve(answer(q)).then(ok, fail),
    };
    return b;
  };
  const client = {
    from: (table: string) => ({
      select: (columns: string) => {
        const q: Query = { table, op: `select ${columns}`, filters: [], order: [] };
        queries.push(q);
        return builder(q);
      },
      update: (fields: Record<string, unknown>) => {
        const q: Query = { table, op: "update", filters: [], order: [], fields };
        queries.push(q);
        return builder(q);
      },
    }),
    rpc: (name: string, args: Record<string, unknown>) => {
      rpcs.push({ name, args });
      return Promise.resolve(rpcAnswer({ table: name, op: "rpc", filters: [], order: [] }));
    },
    channel: () => {
      throw new Error("not used");
    },
    removeChannel: () => undefined,
  };
  return { client: client as unknown as ReminderClientLike, queries, rpcs };
}

describe("the reminders' tasks", () => {
  it("a task is gone when its row is deleted or completed and no live row of it is left; the code's rows only", async () => {
    const rows = [
      { client_id: "t_deleted", deleted: true, completed: false },
      { client_id: "t_completed", deleted: false, completed: true },
      { client_id: "t_live", deleted: false, completed: null },
      { client_id: "t_twice", deleted: true, completed: false },
      { client_id: "t_twice", deleted: false, completed: false },
    ];
    const { client, queries } = fakeClient(() => ({ data: rows, error: null }));
    const db = createReminderDatabase(() => client, silentLog);
    const gone = await db.fetchGoneTaskIds(CODE, ["t_deleted", "t_completed", "t_live", "t_twice", "t_deleted", "t_unknown"]);
    expect([...gone!].sort()).toEqual(["t_completed", "t_deleted"]);
    expect(queries).toHaveLength(1);
    expect(queries[0].table).toBe("Q7_tasks");
    expect(queries[0].filters).toEqual([
      ["sync_code", CODE],
      ["client_id in", ["t_deleted", "t_completed", "t_live", "t_twice", "t_unknown"]],
    ]);
  });

  it("a failed read judges no task gone (null)", async () => {
    const { client } = fakeClient(() => ({ error: { message: "boom" } }));
    const db = createReminderDatabase(() => client, silentLog);
    expect(await db.fetchGoneTaskIds(CODE, ["t1"])).toBeNull();
  });
});

describe("deleted rows", () => {
  it("reads 2,500 deleted rows in three ordered pages of the code's rows", async () => {
    const all = Array.from({ length: 2500 }, (_, i) => ({ reminder_id: `rem_${String(i).padStart(5, "0")}`, task_client_id: `t${i}` }));
    const { client, queries } = fakeClient((q) => ({ data: all.slice(q.range![0], q.range![1] + 1), error: null }));
    const db = createReminderDatabase(() => client, silentLog);
    const info = await db.fetchDeletedRemindersInfo(CODE);
    expect(info).toHaveLength(2500);
    expect(queries.map((q) => q.range)).toEqual([
      [0, 999],
      [1000, 1999],
      [2000, 2999],
    ]);
    for (const q of queries) {
      expect(q.filters).toEqual([
        ["sync_code", CODE],
        ["deleted", true],
      ]);
      expect(q.order).toEqual([["reminder_id", true]]);
    }
  });

  it("keeps the pages read before a failing one", async () => {
    const { client, queries } = fakeClient((q) =>
      q.range![0] === 0
        ? { data: Array.from({ length: 1000 }, (_, i) => ({ reminder_id: `r${i}`, task_client_id: null })), error: null }
        : { error: { message: "down" } },
    );
    const info = await createReminderDatabase(() => client, silentLog).fetchDeletedRemindersInfo(CODE);
    expect(info).toHaveLength(1000);
    expect(queries).toHaveLength(2);
  });
});

describe("texts in the database", () => {
  const record: Reminder = {
    id: "rem_1_abc",
    taskClientId: "task_1",
    taskText: "Buy a gift for Jo",
    reminderText: "before noon",
    fireDate: "2030-01-01T09:00:00.000Z",
    createdAt: "2026-01-01T00:00:00.000Z",
  };

  it("uploads both texts encrypted under the code, and reads them back", async () => {
    const { client, rpcs } = fakeClient(() => ({ data: null, error: null }));
    expect(await createReminderDatabase(() => client, silentLog).upsertReminder(record, CODE)).toBe(true);
    const args = rpcs[0].args;
    expect(rpcs[0].name).toBe("upsert_reminder_with_sync_code");
    expect(isEncryptedValue(args.p_task_text)).toBe(true);
    expect(isEncryptedValue(args.p_reminder_text)).toBe(true);
    expect(JSON.stringify(args)).not.toContain("gift");
    const back = await reminderFromRow(
      {
        reminder_id: record.id,
        task_client_id: record.taskClientId,
        task_text: args.p_task_text as string,
        reminder_text: args.p_reminder_text as string,
        fire_date: "2030-01-01T09:00:00+00:00",
        created_at: "2026-01-01T00:00:00+00:00",
      },
      CODE,
    );
    expect(back).toEqual(record);
  });

  it("reads a row with plain texts and a repeat rule", async () => {
    const back = await reminderFromRow(
      {
        reminder_id: "rem_2",
        task_client_id: "task_2",
        task_text: "Plain text",
        reminder_text: null,
        fire_date: "2030-01-01T18:00:00+09:00",
        created_at: "2026-01-01T00:00:00Z",
        recurrence_frequency: "weekly",
        recurrence_end_date: "2030-06-01T00:00:00+00:00",
      },
      CODE,
    );
    expect(back).toMatchObject({
      taskText: "Plain text",
      fireDate: "2030-01-01T09:00:00.000Z",
      recurrence: { frequency: "weekly", endDate: "2030-06-01T00:00:00.000Z" },
    });
    expect(back.reminderText).toBeUndefined();
  });

  it("sends no message and no frequency as null", async () => {
    const { client, rpcs } = fakeClient(() => ({ data: null, error: null }));
    await createReminderDatabase(() => client, silentLog).upsertReminder({ ...record, reminderText: "" }, CODE);
    expect(rpcs[0].args.p_reminder_text).toBeNull();
    expect(rpcs[0].args.p_recurrence_frequency).toBeNull();
    expect(rpcs[0].args.p_deleted).toBe(false);
  });

  it("a text encrypted under another code stays as stored", async () => {
    const sealed = (await encryptText("secret", "OTHER-CODE"))!;
    const back = await reminderFromRow({ reminder_id: "r", task_text: sealed }, CODE);
    expect(back.taskText).toBe(sealed);
  });
});

describe("the soft delete", () => {
  it.each([
    { name: "a marked row", answer: { data: [{ reminder_id: "r1" }], error: null }, result: "deleted" },
    { name: "no row", answer: { data: [], error: null }, result: "missing" },
    { name: "an error", answer: { error: { message: "boom" } }, result: "failed" },
  ])("$name gives $result", async ({ answer, result }) => {
    const { client, queries } = fakeClient(() => answer);
    expect(await createReminderDatabase(() => client, silentLog).deleteReminder("r1", CODE)).toBe(result);
    expect(queries[0].fields).toMatchObject({ deleted: true });
    expect(queries[0].filters).toEqual([
      ["reminder_id", "r1"],
      ["sync_code", CODE],
    ]);
  });

  it("never logs the sync code", async () => {
    const lines: string[] = [];
    const log = { log: (...a: unknown[]) => lines.push(JSON.stringify(a)), warn: () => {}, error: (...a: unknown[]) => lines.push(JSON.stringify(a)) };
    const { client } = fakeClient(() => ({ error: { message: "boom" } }));
    await createReminderDatabase(() => client, log).deleteReminder("r1", CODE);
    expect(lines.join("\n")).not.toContain(CODE);
    expect(lines.join("\n")).toContain("***");
  });
});

describe("the realtime subscription", () => {
  const TOKEN = "eyJhbGciOiJIUzI1NiJ9.eyJzeW5jX2NvZGUiOiJXWFlaLTIzNDUifQ.c2lnbmF0dXJl";

  /** The shared fake client, its token held back until `release()`. */
  function gatedClient() {
    const db = new FakeDatabase();
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    db.realtimeToken = async () => {
      await gate;
      return TOKEN;
    };
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    return { db, release, settle, reminders: createReminderDatabase(() => db as unknown as ReminderClientLike, silentLog) };
  }

  it("joins only once the socket holds the code's token, then passes its rows on", async () => {
    const { db, release, settle, reminders } = gatedClient();
    const changes: unknown[] = [];
    reminders.subscribe(CODE, (change) => changes.push(change));
    await settle();
    const [channel] = db.channels;
    expect(channel.name).toBe(`reminders-${CODE}`);
    expect(channel.handlers[0].filter).toMatchObject({ table: REMINDERS_TABLE, filter: `sync_code=eq.${CODE}` });
    expect(channel.subscribed).toBe(false);

    release();
    await settle();
    expect(channel.subscribed).toBe(true);
    expect(channel.joinedWith).toBe(TOKEN);
    channel.emit({ eventType: "UPDATE", new: { reminder_id: "r1", sync_code: CODE }, old: {} });
    channel.emit({ eventType: "DELETE", new: {}, old: { reminder_id: "r2" } });
    expect(changes).toEqual([
      { kind: "upsert", row: { reminder_id: "r1", sync_code: CODE } },
      { kind: "delete", old: { reminder_id: "r2" } },
    ]);

    // A refused join renews the token for the client's next try.
    channel.statusCallback?.("CHANNEL_ERROR", new Error("The access token has expired"));
    await settle();
    expect(db.realtimeAuthCalls).toBe(2);
  });

  it("a subscription stopped before its token arrives never joins", async () => {
    const { db, release, settle, reminders } = gatedClient();
    const stop = reminders.subscribe(CODE, () => {});
    await settle();
    stop();
    release();
    await settle();
    expect(db.channels[0].removed).toBe(true);
    expect(db.channels[0].subscribed).toBe(false);
  });
});
