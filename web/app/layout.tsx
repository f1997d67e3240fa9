import type { Metadata, Viewport } from "next";
import type { ReactNode } from "react";
import { bodyInlineScripts, headInlineScripts } from "./frame/inlineScripts";
import { OnlineProvider } from "./sync/online";
import { ThemeProvider } from "./providers/ThemeProvider";
import "./globals.css";

export const metadata: Metadata = {
  title: "Q7 Task Manager",
  description: "Norrivane Task Manager",
  icons: {
    shortcut: "/favicon.ico",
    icon: [{ url: "/favicon.ico", type: "image/x-icon", sizes: "16x16" }, { url: "/favicon.ico" }],
    apple: "/favicon.ico",
  },
};

export const viewport: Viewport = {
  width: "device-width",
  initialScale: 1,
};

export default function RootLayout({ children }: { children: ReactNode }) {
  return (
    <html lang="en" suppressHydrationWarning>
      <head>
        {headInlineScripts.map((script) => (
          <script key={script.id} id={script.id} dangerouslySetInnerHTML={{ __html: script.code }} />
        ))}
      </head>
      <body className="bg-background text-foreground antialiased" suppressHydrationWarning>
        {bodyInlineScripts.map((script) => (
          <script key={script.id} id={script.id} dangerouslySetInnerHTML={{ __html: script.code }} />
        ))}
        <ThemeProvider>
          <OnlineProvider>{children}</OnlineProvider>
        </ThemeProvider>
      </body>
    </html>
  );
}
