"use client";
// The gear menu's content. Choosing an item never closes the menu, so several
// settings can be flipped in a row while the labels follow. Loaded at the
// first press on the gear, or once the page is on screen (`SettingsMenu`).
import * as React from "react";
import {
  Bell,
  BellOff,
  Check,
  Cloud,
  CloudOff,
  Copy,
  Download,
  FolderOpen,
  Info,
  Key,
  LayoutList,
  Loader2,
  Lock,
  Mail,
  Monitor,
  Moon,
  MousePointerClick,
  Pin,
  PinOff,
  RefreshCw,
  Shield,
  ShieldCheck,
  Sun,
  Tablet,
  Type,
  Unlink,
  Upload,
} from "lucide-react";
import type { MenuOpening, MenuTrigger } from "@/app/components/menuOnFirstOpen";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/app/components/ui/dropdown-menu";
import { useTheme } from "@/app/providers/ThemeProvider";
import { appVersion, isDesktopShell, openExternalLink, windowOps } from "@/app/shell";
import { EmailSyncCodeDialog } from "@/app/sync/lazyDialogs";
import { openDisconnectSyncDialog, openSyncCodeDialog } from "@/app/sync/SyncDialogs";
import { formatSyncCode } from "@/app/sync/syncCodeFormat";
import { useCopiedFlag } from "@/app/sync/useCopiedFlag";
import { copyText } from "@/lib/clipboard";
import { STORE_URL } from "@/lib/siteConfig";
import {
  REMINDER_NOTIFICATIONS_CHANGED,
  applyFontSizeClass,
  HIDE_TASK_BOX_CLASS,
  readSwitch,
  reminderNotificationsEnabled,
  storedFontSize,
  undoEnabled,
  writeSetting,
} from "./displaySettings";
import { nextFontSize, nextTheme, fontSizeLabel, themeLabel } from "./menuLabels";
import type { SettingsMenuProps } from "./SettingsMenu";
import { saveSettingsToDatabase } from "./settingsWritesLater";
import type { UserSettings } from "./settingsSync";

const COPIED_MS = 2_000;
const ITEM = "cursor-pointer hover:bg-gray-100 focus:bg-gray-100 dark:hover:bg-gray-800 dark:focus:bg-gray-800 data-[disabled]:opacity-40";
const SECTION = "flex items-center justify-between px-[0.5rem] pt-[0.5rem] pb-[0.25rem] text-[0.7rem] font-semibold tracking-wider text-gray-500 dark:text-gray-400";

// Every item keeps the menu open; the action runs on a click and on Enter or Space.
function choose(id: string, action: () => void) {
  return {
    "data-settings-item": id,
    onSelect: (event: Event) => {
      event.preventDefault();
      action();
    },
  };
}

export function SettingsMenuContent({
  currentSyncCode = null,
  isSyncing = false,
  groupByList,
  showEmptyLists,
  currentList = null,
  isOnline = true,
  onSyncClick,
  onDisconnect = openDisconnectSyncDialog,
  onOpenSyncDialog = openSyncCodeDialog,
  onGroupByListChange,
  onShowEmptyListsChange,
  onToggleOffline,
  saveSettings = saveSettingsToDatabase,
  trigger,
  openAtMount,
}: SettingsMenuProps & { trigger: MenuTrigger } & MenuOpening) {
  const { theme, setTheme } = useTheme();
  const [inShell] = React.useState(isDesktopShell);
  const [undoOn, setUndoOn] = React.useState(() => undoEnabled());
  const [fontSize, setFontSize] = React.useState(() => storedFontSize());
  const [taskBoxHidden, setTaskBoxHidden] = React.useState(() => readSwitch("hideTaskBox"));
  const [stayOnTop, setStayOnTop] = React.useState(() => readSwitch("stayOnTop"));
  const [notificationsOn, setNotificationsOn] = React.useState(() => reminderNotificationsEnabled());
  const [codeShown, setCodeShown] = React.useState(false);
  const [copied, markCopied] = useCopiedFlag(COPIED_MS);
  const [emailOpen, setEmailOpen] = React.useState(false);
  const syncCode = currentSyncCode || null;

  const save = (settings: UserSettings) => saveSettings(syncCode, settings);

  const cycleTheme = () => {
    const next = nextTheme(theme);
    setTheme(next);
    void save({ theme: next });
  };

  const cycleFontSize = () => {
    const next = nextFontSize(fontSize);
    setFontSize(next);
    writeSetting("fontSize", next);
    applyFontSizeClass(next);
    console.log("[SETTINGS_MENU] Saving fontSize change:", next);
    save({ fontSize: next })
      .then(() => console.log("[SETTINGS_MENU] ✅ Font size save completed"))
      .catch((error: unknown) => console.error("[SETTINGS_MENU] ❌ Font size save failed:", error));
  };

  const toggleUndo = () => {
    const next = !undoOn;
    setUndoOn(next);
    writeSetting("yoloMode", next ? "false" : "true");
    void save({ undoDelete: next });
  };

  const toggleTaskBox = () => {
    const hidden = !taskBoxHidden;
    setTaskBoxHidden(hidden);
    writeSetting("hideTaskBox", hidden ? "true" : "false");
    document.documentElement.classList.toggle(HIDE_TASK_BOX_CLASS, hidden);
    void save({ hideTaskBox: hidden });
  };

  const toggleStayOnTop = () => {
    const next = !stayOnTop;
    setStayOnTop(next);
    writeSetting("stayOnTop", next ? "true" : "false");
    windowOps
      .setAlwaysOnTop(next)
      .then(() => console.log("[StayOnTop] Set to:", next))
      .catch((error: unknown) => console.error("[StayOnTop] Failed to set:", error));
  };

  const toggleNotifications = () => {
    const next = !notificationsOn;
    setNotificationsOn(next);
    writeSetting("reminderNotifications", next ? "true" : "false");
    window.dispatchEvent(new CustomEvent(REMINDER_NOTIFICATIONS_CHANGED, { detail: next }));
    // The row has no column for it: with a code this renews the row's time stamp.
    void save({});
  };

  const copyCode = () => {
    if (!syncCode) return;
    void copyText(formatSyncCode(syncCode)).then((copied) => {
      if (!copied) {
        console.error("[SETTINGS_MENU] Copy failed");
        return;
      }
      markCopied();
    });
  };

  const openEncryptionHelp = () => {
    window.dispatchEvent(new CustomEvent("setHelpTab", { detail: "dataprotection" }));
    window.dispatchEvent(new CustomEvent("openHelpDialog"));
  };

  const themeIcon =
    theme === "light" ? <Sun className="text-yellow-500" /> : theme === "dark" ? <Moon /> : <Monitor />;
  const letterSize = fontSize === "small" ? 14 : fontSize === "large" ? 18 : 16;
  const listSelected = currentList !== null;

  return (
    <>
      <DropdownMenu defaultOpen={openAtMount}>
        <DropdownMenuTrigger asChild>{trigger}</DropdownMenuTrigger>
        <DropdownMenuContent
          align="end"
          className="w-[16rem] border-gray-200 bg-white dark:border-gray-700 dark:bg-gray-900"
          data-settings-menu=""
        >
          <DropdownMenuLabel className={SECTION}>
            <span>FEATURES</span>
            <span className="flex items-center gap-[0.25rem] rounded-full bg-gray-100 px-[0.375rem] py-[0.125rem] text-[0.625rem] font-normal tracking-normal dark:bg-gray-800">
              <MousePointerClick className="h-[0.625rem] w-[0.625rem]" aria-hidden />
              Click to Toggle
            </span>
          </DropdownMenuLabel>
          <DropdownMenuItem className={ITEM} {...choose("theme", cycleTheme)}>
            {themeIcon}
            {themeLabel(theme)} Theme
          </DropdownMenuItem>
          <DropdownMenuItem className={ITEM} {...choose("fontSize", cycleFontSize)}>
            <Type style={{ width: letterSize, height: letterSize }} />
            Font Size: {fontSizeLabel(fontSize)}
          </DropdownMenuItem>
          <DropdownMenuItem className={ITEM} {...choose("undo", toggleUndo)}>
            {undoOn ? <ShieldCheck /> : <Shield />}
            {undoOn ? "Disable Undo" : "Enable Undo"}
          </DropdownMenuItem>
          <DropdownMenuItem
            className={ITEM}
            disabled={listSelected}
            {...choose("listView", () => onGroupByListChange(!groupByList))}
          >
            <LayoutList />
            {groupByList ? "Hide List View" : "Show List View"}
          </DropdownMenuItem>
          <DropdownMenuItem
            className={ITEM}
            disabled={!groupByList}
            {...choose("emptyLists", () => onShowEmptyListsChange(!showEmptyLists))}
          >
            <FolderOpen />
            {showEmptyLists ? "Hide Empty Lists" : "Show Empty Lists"}
          </DropdownMenuItem>
          <DropdownMenuItem className={ITEM} {...choose("taskBox", toggleTaskBox)}>
            <Tablet className="rotate-90" />
            {taskBoxHidden ? "Show Task Box" : "Hide Task Box"}
          </DropdownMenuItem>
          <DropdownMenuItem
            className={ITEM}
            {...choose("offline", () => onToggleOffline?.())}
            onClick={(event) => event.stopPropagation()}
          >
            {isOnline ? <Cloud /> : <CloudOff className="text-yellow-500" />}
            {isOnline ? "Go Offline" : "Go Online"}
          </DropdownMenuItem>
          {inShell && (
            <DropdownMenuItem className={ITEM} {...choose("stayOnTop", toggleStayOnTop)}>
              {stayOnTop ? <Pin /> : <PinOff />}
              {stayOnTop ? "Stay on Top" : "Not on Top"}
            </DropdownMenuItem>
          )}
          {inShell && (
            <DropdownMenuItem className={ITEM} {...choose("notifications", toggleNotifications)}>
              {notificationsOn ? <Bell /> : <BellOff />}
              {notificationsOn ? "Enable Notifications" : "Disable Notifications"}
            </DropdownMenuItem>
          )}

          <DropdownMenuSeparator />
          <DropdownMenuLabel className={SECTION}>SYNC</DropdownMenuLabel>
          {syncCode ? (
            <>
              <DropdownMenuItem className={ITEM} {...choose("syncNow", () => onSyncClick?.())}>
                {isSyncing ? <Loader2 className="animate-spin" /> : <RefreshCw />}
                Sync Now
              </DropdownMenuItem>
              <DropdownMenuItem className={ITEM} {...choose("showCode", () => setCodeShown((shown) => !shown))}>
                <Key />
                {codeShown ? "Hide Code" : "Show Code"}
              </DropdownMenuItem>
              {codeShown && (
                <div
                  className="mx-[0.5rem] my-[0.25rem] rounded-sm bg-gray-100 px-[0.5rem] py-[0.25rem] text-center font-mono text-[0.875rem] select-all dark:bg-gray-800"
                  data-sync-code-row=""
                >
                  {formatSyncCode(syncCode)}
                </div>
              )}
              <DropdownMenuItem className={ITEM} {...choose("copyCode", copyCode)}>
                {copied ? <Check className="text-green-500" /> : <Copy />}
                {copied ? "Copied!" : "Copy Code"}
              </DropdownMenuItem>
              <DropdownMenuItem className={ITEM} {...choose("emailCode", () => setEmailOpen(true))}>
                <Mail />
                Email Code
              </DropdownMenuItem>
              <DropdownMenuItem
                className={`${ITEM} text-red-600 dark:text-red-500`}
                {...choose("disconnect", () => onDisconnect())}
              >
                <Unlink className="text-red-600 dark:text-red-500" />
                Disconnect
              </DropdownMenuItem>
            </>
          ) : (
            <>
              <DropdownMenuItem className={ITEM} {...choose("createCode", () => onOpenSyncDialog())}>
                <Upload />
                Create Sync Code
              </DropdownMenuItem>
              <DropdownMenuItem className={ITEM} {...choose("joinCode", () => onOpenSyncDialog())}>
                <Download />
                Join with Code
              </DropdownMenuItem>
            </>
          )}

          <DropdownMenuSeparator />
          <DropdownMenuItem
            className={`${ITEM} text-[0.75rem] text-gray-500 dark:text-gray-400`}
            {...choose("encryption", openEncryptionHelp)}
          >
            <Lock style={{ width: 14, height: 14 }} />
            AES-256 / E2EE encrypted
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <div className="flex items-center gap-[0.5rem] px-[0.5rem] py-[0.375rem] text-[0.75rem] text-gray-500 dark:text-gray-400">
            <Info className="h-[1rem] w-[1rem] shrink-0" aria-hidden />
            <span className="font-mono">{appVersion.short}</span>
            <button
              type="button"
              className="ml-auto hover:underline"
              onClick={() => void openExternalLink(STORE_URL)}
            >
              Check for update
            </button>
          </div>
        </DropdownMenuContent>
      </DropdownMenu>
      {syncCode && <EmailSyncCodeDialog open={emailOpen} onOpenChange={setEmailOpen} syncCode={syncCode} />}
    </>
  );
}
