import type { Metadata } from "next";
import "./globals.css";

export const metadata: Metadata = {
  title: "Q7 Task Manager",
  description: "Norrivane Task Manager",
};

export default function RootLayout({ children }: { children: React.ReactNode }) {
  return (
    <html lang="en" suppressHydrationWarning>
      <body>{children}</body>
    </html>
  );
}
