import { describe, expect, it } from "vitest";
import { createList, moveList, recolorList, renameList } from "./listEdits";
import { listColorPalette, nextPaletteColor } from "./palette";
import { makeList } from "./testing";

const NOW = "2026-02-02T00:00:00.000Z";
const lists = [
  makeList({ id: "a", position: 0, is_default: true }),
  makeList({ id: "b", position: 1 }),
  makeList({ id: "c", position: 2, color: "#6366F1" }),
];

describe("list manager edits", () => {
  it("cycles colours through the 22-colour palette", () => {
    expect(listColorPalette).toHaveLength(22);
    expect(nextPaletteColor("#114B5F")).toBe("#D81E5B");
    expect(nextPaletteColor("#6366F1")).toBe("#114B5F");
    expect(nextPaletteColor("#123456")).toBe("#114B5F");
    const next = recolorList(lists, "c", NOW);
    expect(next[2]).toMatchObject({ color: "#114B5F", updated_at: NOW });
    expect(next[2].isDirty).toBe(false);
  });

  it("renames to at most 24 characters and ignores blank names", () => {
    const next = renameList(lists, "b", `  ${"x".repeat(30)} `, "#EF4444", NOW);
    expect(next?.[1]).toMatchObject({ name: "x".repeat(24), color: "#EF4444", isDirty: true });
    expect(renameList(lists, "b", "   ", "#EF4444", NOW)).toBeNull();
  });

  it("creates a list at the end with a fresh id", () => {
    const next = createList(lists, " Groceries ", "#D81E5B", NOW);
    expect(next?.[3]).toMatchObject({ name: "Groceries", position: 3, sync_code: "", is_default: false, isDirty: true, deleted: false });
    expect(next?.[3].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(createList(lists, "", "#D81E5B", NOW)).toBeNull();
  });

  it("creates a list after the last position even where a deleted list left a gap", () => {
    const gapped = [lists[0], { ...lists[2], position: 2 }];
    expect(createList(gapped, "New", "#D81E5B", NOW)?.[2].position).toBe(3);
  });

  it("moves the third list to the top and renumbers positions", () => {
    const next = moveList(lists, "c", "a", NOW);
    expect(next?.map((l) => [l.id, l.position])).toEqual([
      ["c", 0],
      ["a", 1],
      ["b", 2],
    ]);
    expect(next?.map((l) => l.is_default)).toEqual([true, false, false]);
    expect(moveList(lists, "a", "a", NOW)).toBeNull();
  });
});
