export { Analytics, withoutSyncCode } from "./Analytics";
export type { UserPropertyFields } from "./Analytics";
export { useAnalytics, useUsageProperties, startAnalytics } from "./useAnalytics";
export { getAnalyticsDeviceId } from "./deviceId";
export type { AnalyticsClient } from "./client";
