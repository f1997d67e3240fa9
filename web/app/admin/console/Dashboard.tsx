"use client";
import * as React from "react";
import { CheckCircle } from "lucide-react";
import { useAdminBackend } from "./BackendContext";
import { LoadingBlock } from "./Spinner";

export function Dashboard() {
  const backend = useAdminBackend();
  const [total, setTotal] = React.useState<number | null>(null);

  React.useEffect(() => {
    let live = true;
    backend
      .countLiveTasks()
      .catch((error: unknown) => {
        console.error("Error loading dashboard data:", error);
        return 0;
      })
      .then((n) => live && setTotal(n));
    return () => {
      live = false;
    };
  }, [backend]);

  return (
    <div className="space-y-[1.5rem]">
      <div>
        <h1 className="text-[1.5rem] font-bold">Dashboard</h1>
        <p className="text-gray-600">Welcome to your Q7-Tasks admin dashboard</p>
      </div>
      {total === null ? (
        <LoadingBlock text="Loading dashboard..." />
      ) : (
        <div className="grid grid-cols-1 gap-[1rem] sm:grid-cols-2 lg:grid-cols-3">
          <div className="flex items-center justify-between rounded-[0.5rem] bg-white p-[1.5rem] shadow-sm">
            <div>
              <p className="text-[0.875rem] font-medium text-gray-600">Total Tasks</p>
              <p data-testid="total-tasks" className="text-[1.875rem] font-bold">
                {total.toLocaleString("en-US")}
              </p>
            </div>
            <CheckCircle className="h-[2.5rem] w-[2.5rem] text-orange-500/20" aria-hidden />
          </div>
        </div>
      )}
    </div>
  );
}
