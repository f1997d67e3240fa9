import type { Metadata } from "next";

export const metadata: Metadata = { title: "404: This page could not be found." };

// Follows the system's colour preference itself: no theme provider state is read here.
const notFoundStyle = `
.q7-not-found { color: #000; background: #fff; }
@media (prefers-color-scheme: dark) { .q7-not-found { color: #fff; background: #000; } }
`;

export default function NotFound() {
  return (
    <div
      className="q7-not-found"
      style={{
        minHeight: "100vh",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        fontFamily: "system-ui, sans-serif",
      }}
    >
      <style dangerouslySetInnerHTML={{ __html: notFoundStyle }} />
      <h1 style={{ fontSize: 48, fontWeight: 600, margin: 0 }}>404</h1>
      <p style={{ fontSize: 14, margin: "8px 0 0" }}>This page could not be found.</p>
    </div>
  );
}
