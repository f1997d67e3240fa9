// The help's tabs and what each one says.
import * as React from "react";
import {
  ArrowDownUp,
  CheckSquare,
  Cloud,
  FolderOpen,
  GripVertical,
  Keyboard,
  KeyRound,
  Layers,
  ListPlus,
  Lock,
  Monitor,
  Palette,
  Pencil,
  Pin,
  Plus,
  RefreshCw,
  Shield,
  ShieldCheck,
  Type,
  WifiOff,
  Zap,
} from "lucide-react";
import type { HelpTabId } from "./helpTabIds";

export { HELP_TABS, isHelpTab, type HelpTabId } from "./helpTabIds";

function Key({ children }: { children: React.ReactNode }) {
  return (
    <kbd className="rounded-[0.25rem] border border-gray-300 bg-gray-100 px-[0.375rem] py-[0.0625rem] font-mono text-[0.75rem] dark:border-gray-600 dark:bg-gray-800">
      {children}
    </kbd>
  );
}

function Topic({ icon: Icon, title, children }: { icon?: React.ComponentType<{ className?: string }>; title: string; children: React.ReactNode }) {
  return (
    <section className="flex gap-[0.75rem]">
      {Icon && <Icon className="mt-[0.125rem] h-[1rem] w-[1rem] shrink-0 text-gray-500 dark:text-gray-400" aria-hidden />}
      <div>
        <h3 className="text-[0.9375rem] font-semibold">{title}</h3>
        <div className="text-[0.875rem] text-gray-600 dark:text-gray-300">{children}</div>
      </div>
    </section>
  );
}

function Heading({ children }: { children: React.ReactNode }) {
  return <h2 className="text-[1.125rem] font-bold">{children}</h2>;
}

function QuickStart() {
  return (
    <>
      <Heading>Get started in 30 seconds</Heading>
      <p className="text-[0.875rem] text-gray-600 dark:text-gray-300">A minimal task list, one keystroke away.</p>
      <Topic icon={Plus} title="Add tasks">
        Type into the box at the top and press <Key>Enter</Key>, or use the + button.
      </Topic>
      <Topic icon={GripVertical} title="Reorder tasks">
        Drag a task by its grip handle to move it up or down.
      </Topic>
      <Topic icon={CheckSquare} title="Complete tasks">
        Tick the checkbox to complete a task. You have 5 seconds to undo; the settings can turn the undo off.
      </Topic>
      <Topic icon={Pin} title="Pin important tasks">
        The pin keeps a task at the top of the list.
      </Topic>
      <Topic icon={Layers} title="Organize with lists">
        Switch between your lists with the list drop-down in the header.
      </Topic>
      <Topic icon={RefreshCw} title="Sync across devices">
        A sync code connects your devices and keeps the same tasks on all of them.
      </Topic>
    </>
  );
}

function Tasks() {
  return (
    <>
      <Topic icon={Plus} title="Adding tasks">
        Press <Key>Enter</Key> in the task box, or use the + button, which also lets you choose the list.
      </Topic>
      <Topic icon={Pencil} title="Editing tasks">
        Double-click a task to edit it. <Key>Enter</Key> saves, <Key>Esc</Key> cancels.
      </Topic>
      <Topic icon={GripVertical} title="Reordering tasks">
        Only the grip handle, shown when you hover a task, drags it. An orange line marks where it will drop.
      </Topic>
      <Topic icon={Pin} title="Pinning tasks">
        Pinned tasks stay above the others, in their own order.
      </Topic>
      <Topic icon={CheckSquare} title="Completing tasks">
        A completed task can be brought back within 5 seconds with Undo. YOLO mode skips the countdown: tasks
        complete at once.
      </Topic>
    </>
  );
}

function Lists() {
  return (
    <>
      <Topic icon={Layers} title="Using lists">
        The drop-down in the header switches between lists; the first list is the default one.
      </Topic>
      <Topic icon={ListPlus} title="Create & edit">
        &ldquo;Manage Lists&rdquo; creates, renames and deletes lists.
      </Topic>
      <Topic icon={ArrowDownUp} title="Reorder lists">
        Drag a list by its grip to change the order.
      </Topic>
      <Topic icon={Palette} title="Colorize lists">
        Click a list&rsquo;s colour circle to cycle through the colours.
      </Topic>
      <Topic icon={FolderOpen} title="Show empty lists">
        Lists without tasks can be shown or hidden in the list view.
      </Topic>
      <Topic icon={Layers} title="Group by lists">
        Group tasks under their lists, and drag a task from one list to another to move it.
      </Topic>
    </>
  );
}

function Sync() {
  return (
    <>
      <Topic icon={RefreshCw} title="How sync works">
        Generate a sync code on one device, then enter the same code on another.
      </Topic>
      <Topic icon={KeyRound} title="Sync code format">
        Format: XXXX-XXXX-XXXX-XXXX. Case-sensitive — preserve uppercase/lowercase exactly.
      </Topic>
      <Topic icon={WifiOff} title="Offline mode">
        Tasks keep working offline and sync when you are back online; the sync button turns red meanwhile.
      </Topic>
      <Topic icon={Cloud} title="Sync status">
        <ul className="list-disc pl-[1.25rem]">
          <li>Green — Synced</li>
          <li>Blue — Syncing</li>
          <li>Red — Offline</li>
        </ul>
      </Topic>
      <Topic icon={Shield} title="Manage sync">
        Right-click the sync button to show or hide, copy or disconnect your code.
      </Topic>
      <Topic icon={Monitor} title="Desktop features (Windows)">
        <Key>Alt+Space</Key> opens the window from anywhere; the tray icon opens it too. Drag the window by its
        top or bottom bar, and let it start with Windows.
      </Topic>
    </>
  );
}

function SettingsTab() {
  return (
    <>
      <Topic icon={Monitor} title="Theme">
        Light, dark, or follow the system.
      </Topic>
      <Topic icon={Type} title="Font size">
        Small, medium or large text.
      </Topic>
      <Topic icon={Zap} title="YOLO mode">
        Skips the undo countdown when you complete a task.
      </Topic>
      <Topic icon={Layers} title="Group by lists">
        Shows tasks grouped under their lists (the default).
      </Topic>
      <Topic icon={Pin} title="Stay on top (Windows)">
        Keeps the window above all other windows.
      </Topic>
      <Topic icon={Plus} title="Show/Hide Task Box">
        Hides the input at the top; the + button still adds tasks.
      </Topic>
      <Topic icon={FolderOpen} title="Show/Hide Empty Lists">
        Shows lists without tasks, in the list view only.
      </Topic>
      <Topic icon={WifiOff} title="Go Offline / Go Online">
        Offline mode keeps all data on this device until you go online again.
      </Topic>
      <Topic icon={Keyboard} title="Custom Hotkey (Windows)">
        Record a hotkey of your own to open the window; the default is <Key>Alt+Space</Key>.
      </Topic>
    </>
  );
}

function DataProtection() {
  return (
    <>
      <Topic icon={ShieldCheck} title="Your Data is Protected">
        Q7 uses end-to-end encryption: your data is encrypted on your device before it ever reaches our servers.
      </Topic>
      <Topic title="What This Means for You">
        <ul className="list-disc pl-[1.25rem]">
          <li>
            <strong>Zero-Knowledge Architecture</strong>: we cannot read your tasks.
          </li>
          <li>
            <strong>No Plaintext Storage</strong>: only encrypted text is stored on the servers.
          </li>
          <li>
            <strong>Complete Privacy</strong>: only devices with your sync code can decrypt your data.
          </li>
        </ul>
      </Topic>
      <Topic icon={KeyRound} title="Your Sync Code is Your Key">
        The encryption key is derived from your sync code, so the code acts as your key. Keep it private.
      </Topic>
      <Topic icon={Lock} title="Industry Standards">
        AES-256 encryption, with the key derived from the sync code by PBKDF2.
      </Topic>
      <Topic icon={Shield} title="What Gets Encrypted">
        Task texts, list names and your personal data.
      </Topic>
      <Topic icon={ShieldCheck} title="Your Privacy is Guaranteed">
        Without your sync code, the stored data is unreadable — to us and to anyone else.
      </Topic>
      <Topic icon={RefreshCw} title="How It Works">
        <p className="font-medium">When you create a task:</p>
        <ol className="list-decimal pl-[1.25rem]">
          <li>The text is encrypted on your device.</li>
          <li>Only the encrypted text is sent to the server.</li>
        </ol>
        <p className="mt-[0.5rem] font-medium">When you sync to another device:</p>
        <ol className="list-decimal pl-[1.25rem]">
          <li>The device downloads the encrypted text.</li>
          <li>It decrypts it with the key from your sync code.</li>
        </ol>
      </Topic>
    </>
  );
}

export function HelpTabContent({ tab, feedback }: { tab: HelpTabId; feedback: React.ReactNode }) {
  switch (tab) {
    case "quickstart":
      return <QuickStart />;
    case "tasks":
      return <Tasks />;
    case "lists":
      return <Lists />;
    case "sync":
      return <Sync />;
    case "settings":
      return <SettingsTab />;
    case "dataprotection":
      return <DataProtection />;
    case "feedback":
      return (
        <>
          <Heading>Feedback &amp; Support</Heading>
          <p className="text-[0.875rem] text-gray-600 dark:text-gray-300">
            We&apos;d love to hear from you! Share your thoughts, report issues, or suggest improvements.
          </p>
          {feedback}
        </>
      );
  }
}
