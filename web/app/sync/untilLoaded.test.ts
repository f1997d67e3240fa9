import { describe, expect, it, vi } from "vitest";
import { untilLoaded } from "./untilLoaded";

/** A small client in the library's manner: builders that change themselves and run when awaited. */
class Query {
  filters: string[] = [];
  constructor(
    private readonly table: string,
    private readonly sent: string[],
  ) {}
  eq(column: string, value: string) {
    this.filters.push(`${column}=${value}`);
    return this;
  }
  then<R>(onFulfilled: (value: string) => R, onRejected?: (error: unknown) => R) {
    const request = [this.table, ...this.filters].join("&");
    this.sent.push(request);
    return Promise.resolve(request).then(onFulfilled, onRejected);
  }
}

class Channel {
  joined = false;
  constructor(readonly name: string) {}
  subscribe() {
    this.joined = true;
    return this;
  }
}

class Client {
  #made = 0;
  sent: string[] = [];
  removed: Channel[] = [];
  channels: Channel[] = [];
  label = "client";
  from(table: string) {
    this.#made += 1;
    return new Query(table, this.sent);
  }
  made() {
    return this.#made;
  }
  channel(name: string) {
    const made = new Channel(name);
    this.channels.push(made);
    return made;
  }
  removeChannel(channel: Channel) {
    this.removed.push(channel);
    return Promise.resolve("ok");
  }
}

function deferredLibrary() {
  let resolve!: () => void;
  let reject!: (error: Error) => void;
  const loaded = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  const load = vi.fn(() => loaded);
  return { load, resolve, reject };
}

describe("untilLoaded", () => {
  it("loads at the first use and replays what was done before, in its order, with recorded values as arguments", async () => {
    const library = deferredLibrary();
    const made = new Client();
    const make = vi.fn(() => made);
    const { value: client } = untilLoaded(library.load, make);
    expect(library.load).not.toHaveBeenCalled();

    const query = client.from("tasks").eq("code", "A");
    query.eq("list", "L"); // changed in place, not reassigned: the request still carries it
    const result = query.then((request) => `got ${request}`);
    const channel = client.channel("changes").subscribe(); // never awaited: runs once loaded
    const removal = client.removeChannel(channel);
    expect(library.load).toHaveBeenCalledOnce();
    expect(make).not.toHaveBeenCalled();
    expect(made.sent).toEqual([]);

    library.resolve();
    await expect(result).resolves.toBe("got tasks&code=A&list=L");
    await expect(removal).resolves.toBe("ok");
    expect(made.channels).toHaveLength(1);
    expect(made.channels[0].joined).toBe(true);
    expect(made.removed).toEqual([made.channels[0]]);
    expect(make).toHaveBeenCalledOnce();
  });

  it("gives the real object's values once loaded, methods bound and private state intact", async () => {
    const library = deferredLibrary();
    const { value: client, ready } = untilLoaded(library.load, () => new Client());
    const early = client.from("a");
    library.resolve();
    await ready;
    expect(client.label).toBe("client");
    const from = client.from;
    from("b");
    expect(client.made()).toBe(2);
    // A value recorded before the load reads as the real one after it.
    expect((early as unknown as Query).filters).toEqual([]);
    client.label = "renamed";
    expect(client.label).toBe("renamed");
    expect("channel" in client).toBe(true);
  });

  it("is no promise itself: returned from an async function it stays the object", async () => {
    const { value: client } = untilLoaded(async () => undefined, () => new Client());
    const returned = await (async () => client)();
    expect(returned).toBe(client);
  });

  it("fails every awaited step with the load's error, and tries the load only once", async () => {
    const library = deferredLibrary();
    const make = vi.fn(() => new Client());
    const { value: client, ready } = untilLoaded(library.load, make);
    const result = client.from("tasks").eq("code", "A").then((request) => request);
    const caught = client.removeChannel(new Channel("x")).catch((error: Error) => `caught ${error.message}`);
    library.reject(new Error("chunk gone"));
    await expect(result).rejects.toThrow("chunk gone");
    await expect(caught).resolves.toBe("caught chunk gone");
    await expect(ready).rejects.toThrow("chunk gone");
    expect(make).not.toHaveBeenCalled();
    expect(library.load).toHaveBeenCalledOnce();
  });
});

describe("untilLoaded after an earlier load", () => {
  it("makes the object at its first use, so its values read at once", () => {
    const loaded = { lib: true };
    const load = vi.fn(async () => loaded);
    const { value: client } = untilLoaded(load, () => new Client(), () => loaded);
    expect(client.label).toBe("client");
    expect(client.made()).toBe(0);
    expect(load).not.toHaveBeenCalled();
  });
});
