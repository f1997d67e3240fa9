"use client";
// Header menus whose trigger is in the first frame while the menu itself (the
// menu kit, its items and what they do) is not: the trigger is drawn as it is,
// and the first press that would open the menu loads it; it then opens as if
// that press had opened it. Once the page is on screen every such menu loads
// ahead with the dialogs (`preloadDialogs`), so a press finds it in.
import * as React from "react";
import { loadOnce } from "@/lib/loadOnce";
import { preloadWithDialogs } from "./loadedOnFirstOpen";

/** What a loaded menu is given besides its own props. */
export interface MenuOpening {
  /** Open at mount: the press that asked for the menu came before its code. */
  openAtMount: boolean;
}

/** The press that opens the menu: the menu kit's own trigger keys, or a right click. */
export type MenuPress = "press" | "contextmenu";

type TriggerProps = React.HTMLAttributes<HTMLElement>;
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
  const extra: TriggerProps =
    press === "press"
      ? {
          onPointerDown: chain(own.onPointerDown, (event) => {
            if (event.button === 0 && !event.ctrlKey) ask();
          }),
          onKeyDown: chain(own.onKeyDown, (event) => {
            if (event.key === "Enter" || event.key === " " || event.key === "ArrowDown") {
              event.preventDefault();
              ask();
            }
          }),
        }
      : {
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
  const preload = () => code().then(() => {});
  preloadWithDialogs(preload);

  function MenuOnFirstOpen(props: P) {
    // A menu already in when this mounts is used at once.
    const [shown, setShown] = React.useState(() => (code.current() ? { openAtMount: false } : null));
    const [asked, setAsked] = React.useState(false);
    React.useEffect(() => {
      if (!asked || shown) return;
      let live = true;
      preload().then(
        () => live && setShown({ openAtMount: true }),
        (error: unknown) => {
          console.error("[APP] A menu's code could not be loaded:", error instanceof Error ? error.message : String(error));
          if (live) setAsked(false);
        },
      );
      return () => {
        live = false;
      };
    }, [asked, shown]);
    const Menu = code.current();
    if (shown && Menu) {
      return <Menu {...props} openAtMount={shown.openAtMount} />;
    }
    return triggerAsking(props.trigger, press, () => setAsked(true));
  }
  MenuOnFirstOpen.preload = preload;
  return MenuOnFirstOpen;
}
