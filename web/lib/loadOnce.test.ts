import { describe, expect, it, vi } from "vitest";
import { loadOnce } from "./loadOnce";

describe("loadOnce", () => {
  it("shares one load between callers, and a failed load leaves the next call to try again", async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error("offline")).mockResolvedValueOnce("code");
    const code = loadOnce<string>(load);
    const [first, second] = [code(), code()];
    await expect(first).rejects.toThrow("offline");
    await expect(second).rejects.toThrow("offline");
    expect(code.current()).toBeNull();
    expect(await code()).toBe("code");
    expect(await code()).toBe("code");
    expect(code.current()).toBe("code");
    expect(load).toHaveBeenCalledTimes(2);
  });
});
