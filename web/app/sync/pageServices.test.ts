import { describe, expect, it, vi } from "vitest";
import type { TaskSyncEngine } from "./engine";

// Counts the sync runtime's loads, and records the syncs its engine is asked for.
const runtime = vi.hoisted(() => ({ loads: 0, syncs: [] as boolean[] }));
vi.mock("./syncRuntime", async (importOriginal) => {
  runtime.loads += 1;
  const real = await importOriginal<typeof import("./syncRuntime")>();
  return {
    ...real,
    createSyncEngine: (deps: Parameters<typeof real.createSyncEngine>[0]): TaskSyncEngine => {
      const engine = real.createSyncEngine(deps);
      vi.spyOn(engine, "syncTasks").mockImplementation(async (manual = false) => void runtime.syncs.push(manual));
      return engine;
    },
  };
});

const { getPageServices, syncTasks } = await import("./pageServices");

describe("the page's sync services", () => {
  it("are made without the sync runtime's code; a sync asked for before it is in runs once it is, on one engine", async () => {
    const services = getPageServices();
    expect(services.store).toBeDefined();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(runtime.loads).toBe(0);
    const first = syncTasks(true);
    const second = syncTasks();
    await Promise.all([first, second]);
    expect(runtime.syncs).toEqual([true, false]);
    expect(runtime.loads).toBe(1);
    expect(await services.engine()).toBe(await getPageServices().engine());
  });
});
