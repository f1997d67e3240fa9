"use client";
// The gear menu of the page header. The gear and what the stored settings do
// at start (the root classes, stay on top) are in the first frame; the menu's
// content loads at the first press on the gear, or once the page is on screen.
import * as React from "react";
import { Settings } from "lucide-react";
import { menuOnFirstOpen } from "@/app/components/menuOnFirstOpen";
import { Button } from "@/app/components/ui/button";
import { isDesktopShell, windowOps } from "@/app/shell";
import type { TaskList } from "@/app/tasks";
import { applyRootSettings, readSwitch } from "./displaySettings";
import type { UserSettings } from "./settingsSync";

export interface SettingsMenuProps {
  currentSyncCode?: string | null;
  isSyncing?: boolean;
  /** The page's grouped view as shown (off while the flat view is on). */
  groupByList: boolean;
  showEmptyLists: boolean;
  /** The list selected in the header, if any. */
  currentList?: TaskList | null;
  isOnline?: boolean;
  onSyncClick?: () => void;
  /** Opens the disconnect confirmation (the sync dialogs' own by default). */
  onDisconnect?: () => void;
  /** Opens the sync code dialog (the sync dialogs' own by default). */
  onOpenSyncDialog?: () => void;
  onGroupByListChange: (value: boolean) => void;
  onShowEmptyListsChange: (value: boolean) => void;
  onToggleOffline?: () => void;
  /** The settings save; the page's own by default. */
  saveSettings?: (syncCode: string | null | undefined, settings: UserSettings) => Promise<void>;
}

const SettingsMenuContent = menuOnFirstOpen(() => import("./SettingsMenuContent").then((m) => m.SettingsMenuContent));

export function SettingsMenu(props: SettingsMenuProps) {
  React.useEffect(() => {
    applyRootSettings();
    if (isDesktopShell()) {
      windowOps.setAlwaysOnTop(readSwitch("stayOnTop")).catch(() => {
        // The window keeps its state; the stored value stays.
      });
    }
  }, []);
  const trigger = (
    <Button variant="ghost" size="sm" className="h-[2rem] w-[2rem] p-0" data-settings-trigger="">
      <Settings className="h-[1rem] w-[1rem]" aria-hidden />
      <span className="sr-only">Settings</span>
    </Button>
  );
  return <SettingsMenuContent {...props} trigger={trigger} />;
}
