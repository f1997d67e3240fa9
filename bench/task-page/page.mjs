// What the benchmark puts into the page: the stored tasks, and the probes that time
// a change from the input event that caused it until the page has drawn it. The
// probes are plain functions, sent to the page as source text by either driver.

// A device with a sync code that went offline by hand: the page opens no sync-code
// dialog and makes no request, so the times are the list's, not the network's.
export const SYNC_CODE = "BNCH-Q7PG-2Z9K-4M7T";

export function seedEntries(count) {
  const lists = [
    {
      id: "L1",
      sync_code: SYNC_CODE,
      name: "Personal",
      color: "#D81E5B",
      position: 0,
      is_default: true,
      deleted: false,
      created_at: "",
      updated_at: "",
    },
  ];
  const tasks = [];
  for (let i = 0; i < count; i += 1) {
    tasks.push({
      id: `task_${1700000000000 + i}_bench${String(i).padStart(4, "0")}`,
      text: i % 7 === 0 ? `Task ${i} see example.com/page/${i}` : `Task number ${i} with a little text`,
      createdAt: 1700000000000 + i,
      updatedAt: 1700000000000 + i,
      textUpdatedAt: 1700000000000 + i,
      isPinned: false,
      sort_order: i,
      list_id: "L1",
      isDirty: false,
    });
  }
  return {
    syncCode: SYNC_CODE,
    [`tasks_${SYNC_CODE}`]: JSON.stringify(tasks),
    [`taskLists_${SYNC_CODE}`]: JSON.stringify(lists),
    appIsOnline: "false",
    manuallyDisconnected: "true",
    groupByList: "false",
  };
}

// In the page: replaces local storage with `entries`.
export function writeStorage(entries) {
  localStorage.clear();
  for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  return true;
}

// In the page: window.__q7bench, the probes. Installed once per document.
export function installProbes() {
  if (window.__q7bench) return true;
  const row = (id) => document.querySelector(`[data-task-id="${CSS.escape(id)}"]`);
  const ids = () => Array.from(document.querySelectorAll("[data-task-id]"), (element) => element.getAttribute("data-task-id"));
  // After the next frame has been produced (rendering runs between the two).
  const afterFrame = () =>
    new Promise((resolve) =>
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now());
        channel.port2.postMessage(0);
      }),
    );
  // After the work queued so far, with style and layout brought up to date.
  const afterWork = () =>
    new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        void document.documentElement.getBoundingClientRect();
        resolve(performance.now());
      };
      channel.port2.postMessage(0);
    });
  const conditions = {
    text: ({ text }) => Array.from(document.querySelectorAll("[data-task-text]")).some((element) => element.textContent.includes(text)),
    rowText: ({ id, text }) => (row(id)?.querySelector("[data-task-text]")?.textContent ?? "").includes(text),
    gone: ({ id }) => row(id) === null,
    attr: ({ id, name, value }) => row(id)?.getAttribute(name) === value,
    editing: ({ id }) => row(id)?.querySelector("input") != null,
    reordered: ({ before }) => ids().join("\n") !== before,
    present: ({ selector }) => document.querySelector(selector) !== null,
  };
  const hydrated = (element) => element !== null && Object.keys(element).some((key) => key.startsWith("__react"));
  // The list is shown: an empty list once the page has taken over its markup; rows
  // once every row is there or they fill the visible part of the list.
  // The start-up copy of the last view (an inert overlay) is not the list.
  const live = (selector) => Array.from(document.querySelectorAll(selector)).filter((element) => !element.closest("q7-first-frame"));
  const listShown = (expected) => {
    const area = live("[data-task-area]")[0] ?? null;
    if (expected === 0) return hydrated(area);
    const rows = live("[data-task-id]");
    if (rows.length === 0) return false;
    if (rows.length >= expected) return true;
    // A windowed list renders only the rows in view; its area tells how many it holds.
    const held = area?.getAttribute("data-task-count");
    if (held != null) return Number(held) >= expected;
    const scroller = document.querySelector("[data-task-scroll]");
    if (!scroller) return false;
    return rows[rows.length - 1].getBoundingClientRect().bottom >= scroller.getBoundingClientRect().bottom;
  };
  window.__q7bench = {
    ids,
    rect(selector, within) {
      const scope = within ? row(within) : document;
      const element = scope?.querySelector(selector);
      if (!element) return null;
      const box = element.getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2, left: box.left, top: box.top, bottom: box.bottom };
    },
    // Times from the page's first sight of the next `type` event (with `key`,
    // when given) until `condition` holds and a frame is drawn; with no
    // condition, until the event's own work is done (a pointer move).
    arm(type, key, condition, params) {
      this.result = undefined;
      const check = condition ? () => conditions[condition](params) : null;
      const finish = (start, end) => {
        this.result = end - start;
      };
      const listener = (event) => {
        if (key && event.key !== key) return;
        window.removeEventListener(type, listener, true);
        const start = performance.now();
        if (!check) {
          // A drag moves what it drags by its style: done once that is committed
          // and laid out; a move that changes nothing, once its queued work ran.
          let over = false;
          let worked = null;
          const post = () => {
            window.removeEventListener(type, post);
            if (worked === null) worked = afterWork();
          };
          // After the page's own listeners of this event (bubbling to the window).
          window.addEventListener(type, post);
          setTimeout(post, 0);
          const moved = new MutationObserver((records) => {
            if (over || !records.some((record) => record.attributeName === "style")) return;
            over = true;
            moved.disconnect();
            void document.documentElement.getBoundingClientRect();
            finish(start, performance.now());
          });
          moved.observe(document, { subtree: true, attributes: true, attributeFilter: ["style"] });
          setTimeout(() => {
            if (over) return;
            over = true;
            moved.disconnect();
            post();
            worked.then((end) => finish(start, end));
          }, 1000);
          return;
        }
        const observer = new MutationObserver(() => {
          if (!check()) return;
          observer.disconnect();
          afterFrame().then((end) => finish(start, end));
        });
        observer.observe(document, { childList: true, subtree: true, attributes: true, characterData: true });
      };
      window.addEventListener(type, listener, true);
      return true;
    },
    result: undefined,
    // Records in window.__q7list when the list of `expected` rows is shown
    // (`late` when it already was at the call).
    watchList(expected) {
      if (window.__q7list !== undefined || this.watching) return;
      if (listShown(expected)) {
        window.__q7list = { at: performance.now(), late: true };
        return;
      }
      this.watching = true;
      let done = false;
      const check = () => {
        if (done || !listShown(expected)) return;
        done = true;
        observer.disconnect();
        afterFrame().then((at) => {
          window.__q7list = { at, late: false };
        });
      };
      const observer = new MutationObserver(check);
      observer.observe(document, { childList: true, subtree: true });
      const poll = () => {
        check();
        if (!done) requestAnimationFrame(poll);
      };
      requestAnimationFrame(poll);
    },
  };
  return true;
}
