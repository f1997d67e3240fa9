"use client";
import { useEffect } from "react";
import { PageFrame } from "./frame/PageFrame";
import { TaskBoardPlaceholder } from "./frame/TaskBoardPlaceholder";
import { startShellIntegration } from "./shell/startup";

export default function HomePage() {
  useEffect(() => startShellIntegration(), []);
  return (
    <PageFrame>
      <TaskBoardPlaceholder />
    </PageFrame>
  );
}
