"use client";
// Header menus whose trigger is in the first frame while the menu itself (the
// menu kit, its items and what they do) is not: the trigger is drawn as it is.
// Once the page is on screen every such menu loads with the dialogs
// (`preloadDialogs`) and its trigger becomes the menu kit's own; a press that
// would open the menu before then loads it, and it opens as if that press had.
import * as React from "react";
import { loadOnce } from "@/lib/loadOnce";
import { preloadWithDialogs } from "./loadedOnFirstOpen";

/** What a loaded menu is given besides its own props. */
export interface MenuOpening {
  /** Open at mount: the press that asked for the menu came before its code. */
  openAtMount: boolean;
}

/** The press that opens the menu: the menu kit's own (a left press, Enter, Space, ArrowDown), or a right click (and ArrowDown). */
export type MenuPress = "press" | "contextmenu";

type TriggerProps = React.HTMLAttributes<HTMLElement> & { ref?: React.Ref<HTMLElement> };
export type MenuTrigger = React.ReactElement<TriggerProps>;

function chain<E extends React.SyntheticEvent>(own: ((event: E) => void) | undefined, then: (event: E) => void) {
  return (event: E) => {
    own?.(event);
    if (!event.defaultPrevented) then(event);
  };
}

/** The trigger until the menu's code is in: the presses that open a menu ask for it. */
function triggerAsking(trigger: MenuTrigger, press: MenuPress, ask: () => void): MenuTrigger {
  const own = trigger.props;
  const onKeyDown = chain(own.onKeyDown, (event: React.KeyboardEvent<HTMLElement>) => {
    const opens = press === "press" ? ["Enter", " ", "ArrowDown"] : ["ArrowDown"];
    if (opens.includes(event.key)) {
      event.preventDefault();
      ask();
    }
  });
  const extra: TriggerProps =
    press === "press"
      ? {
          onKeyDown,
          onPointerDown: chain(own.onPointerDown, (event) => {
            if (event.button === 0 && !event.ctrlKey) ask();
          }),
        }
      : {
          onKeyDown,
          onContextMenu: chain(own.onContextMenu, (event) => {
            event.preventDefault();
            ask();
          }),
        };
  return React.cloneElement(trigger, { "aria-haspopup": "menu", "aria-expanded": false, ...extra } as TriggerProps);
}

export function menuOnFirstOpen<P extends { trigger: MenuTrigger }>(
  load: () => Promise<React.ComponentType<P & MenuOpening>>,
  press: MenuPress = "press",
): React.ComponentType<P> & { preload(): Promise<void> } {
  // A failed load is tried again at the next press.
  const code = loadOnce(load);
  const waiting = new Set<() => void>();
  const preload = () =>
    code().then(() => {
      for (const notify of waiting) notify();
    });
  preloadWithDialogs(preload);

  function MenuOnFirstOpen(props: P) {
    const [ready, setReady] = React.useState(() => code.current() !== null);
    const [asked, setAsked] = React.useState(false);
    const triggerRef = React.useRef<HTMLElement | null>(null);
    const hadFocus = React.useRef(false);
    // Once the code is in (asked for here, or loaded ahead), the trigger becomes the menu's own.
    React.useEffect(() => {
      if (ready) return;
      const notify = () => {
        hadFocus.current = triggerRef.current !== null && triggerRef.current === document.activeElement;
        setReady(true);
      };
      waiting.add(notify);
      if (code.current()) notify();
      return () => void waiting.delete(notify);
    }, [ready]);
    React.useEffect(() => {
      if (!asked || ready) return;
      let live = true;
      preload().catch((error: unknown) => {
        console.error("[APP] A menu's code could not be loaded:", error instanceof Error ? error.message : String(error));
        if (live) setAsked(false);
      });
      return () => {
        live = false;
      };
    }, [asked, ready]);
    // The new trigger keeps the focus the drawn one had (an opening menu takes it itself).
    React.useLayoutEffect(() => {
      if (!ready || !hadFocus.current) return;
      hadFocus.current = false;
      if (!asked) triggerRef.current?.focus();
    }, [ready, asked]);
    const trigger = React.cloneElement(props.trigger, { ref: triggerRef } as TriggerProps);
    const Menu = code.current();
    if (ready && Menu) return <Menu {...props} trigger={trigger} openAtMount={asked} />;
    return triggerAsking(trigger, press, () => setAsked(true));
  }
  MenuOnFirstOpen.preload = preload;
  return MenuOnFirstOpen;
}
