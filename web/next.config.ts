import type { NextConfig } from "next";

// A static export: the shell serves these files from memory, an ordinary web
// server serves them as they are.
const nextConfig: NextConfig = {
  output: "export",
  distDir: process.env.NEXT_DIST_DIR || ".next",
  images: { unoptimized: true },
  trailingSlash: false,
  poweredByHeader: false,
};

export default nextConfig;
