import { describe, expect, it, vi } from "vitest";
import { clearAllLocalStorageData, formatSyncCode, parseSyncCodeInput } from "./syncCodeFormat";

describe("formatSyncCode and parseSyncCodeInput", () => {
  // [input, formatted, parsed code or null]
  const cases: [string | null | undefined, string, string | null][] = [
    [undefined, "", null],
    [null, "", null],
    ["", "", null],
    ["---", "---", null],
    [" - ", " - ", null],
    ["ABCD EFGH-IJKL", "ABCD-EFGH-IJKL", null], // 12 characters: refused without a request
    // Letters and digits alone: read in capitals, the generated codes' form.
    ["w6j6klfr9jp9a7t3", "w6j6-klfr-9jp9-a7t3", "W6J6-KLFR-9JP9-A7T3"],
    ["abcdEFGH", "abcd-EFGH", "ABCD-EFGH"],
    ["AbCd-EfGh", "AbCd-EfGh", "ABCD-EFGH"],
    ["  ab12 cd34  ef56 GH78 ", "ab12-cd34-ef56-GH78", "AB12-CD34-EF56-GH78"],
    // Any other character: left as typed (its capitals are not one reading: ß is SS).
    ["straße12", "stra-ße12", "stra-ße12"],
    ["abc_defg", "abc_-defg", "abc_-defg"],
    ["äbcdefgh", "äbcd-efgh", "äbcd-efgh"],
    ["ABCD EFGH IJKL MNOP", "ABCD-EFGH-IJKL-MNOP", "ABCD-EFGH-IJKL-MNOP"], // a 19-character paste with blanks
    ["ABCD\tEFGH\nIJKL-MNOP", "ABCD-EFGH-IJKL-MNOP", "ABCD-EFGH-IJKL-MNOP"],
    ["ABCDEFGHI", "ABCD-EFGH-I", null],
    ["ABCDEFG", "ABCD-EFG", null],
    ["ABCD--EFGH", "ABCD-EFGH", "ABCD-EFGH"],
    ["ABCDEFGHIJKLMNOPQ", "ABCD-EFGH-IJKL-MNOP-Q", null],
  ];
  it.each(cases)("%j", (input, formatted, parsed) => {
    expect(formatSyncCode(input)).toBe(formatted);
    const result = parseSyncCodeInput(input);
    expect(result?.code ?? null).toBe(parsed);
    if (parsed) expect(result?.length).toBe(parsed.replace(/-/g, "").length);
  });
});

function memoryStorage(entries: Record<string, string>) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    get length() {
      return map.size;
    },
    key: (i: number) => [...map.keys()][i] ?? null,
    removeItem: (key: string) => void map.delete(key),
  };
}

const quiet = () => ({ log: vi.fn(), warn: vi.fn(), error: vi.fn() });

describe("clearAllLocalStorageData", () => {
  it("removes the code and every task and list key, and keeps the device's other keys", () => {
    const storage = memoryStorage({
      syncCode: "AAAA-BBBB",
      dirtyTasksMetadata: "{}",
      deletedTasksCache: "{}",
      tasks: "[]",
      taskLists: "[]",
      "tasks_AAAA-BBBB": "[]",
      "taskLists_AAAA-BBBB": "[]",
      "tasks_CCCC-DDDD": "[]",
      "taskLists_CCCC-DDDD": "[]",
      tasks_unreadable: "x",
      "tabRemovals_tasks_AAAA-BBBB": "{}",
      pendingTaskDeletions: '{"task_1":{"at":1,"code":"AAAA-BBBB"}}',
      pendingListDeletions: '{"list_1":1}',
      pendingCompletion: '{"task":{"id":"task_2"},"until":1,"code":"AAAA-BBBB"}',
      tabRemovals_taskLists: "{}",
      deviceId: "windows_1_abc",
      appIsOnline: "true",
      manuallyDisconnected: "true",
      theme: "dark",
      q7_reminders: "[]",
      tasksView: "kept: no underscore after tasks",
    });
    const log = quiet();
    clearAllLocalStorageData("AAAA-BBBB", storage, log);
    expect([...storage.map.keys()].sort()).toEqual(
      ["appIsOnline", "deviceId", "manuallyDisconnected", "q7_reminders", "tasksView", "theme"].sort(),
    );
    expect(log.log).toHaveBeenCalledWith("✅ localStorage cleared successfully");
  });

  it("logs a failure without the code and stops", () => {
    const log = quiet();
    const storage = {
      length: 0,
      key: () => null,
      removeItem: () => {
        throw new Error("storage is locked");
      },
    };
    clearAllLocalStorageData("SECR-ETCD", storage, log);
    expect(log.error).toHaveBeenCalledWith("[LocalStorage] Failed to clear data:", "storage is locked");
    expect(log.log).not.toHaveBeenCalled();
    expect(JSON.stringify(log.error.mock.calls)).not.toContain("SECR");
  });
});
