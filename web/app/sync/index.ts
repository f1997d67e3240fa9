// The sync subsystem's public names.
export { databaseClient, databaseClientFor, setDatabaseSyncCode, getDatabaseSyncCode, isConfigured, ipEchoUrl } from "./databaseClient";
export { deriveKey, encryptText, decryptText, decryptWithKey, isEncryptedValue, encryptForUpload, ENCRYPTED_PLACEHOLDER } from "./encryption";
export { getDeviceId, getDeviceSecret, devicePlatform } from "./deviceId";
export { fetchPublicIp } from "./ipEcho";
export { redact, redactText, redactingLogger, rememberSecretCode } from "./redact";
export {
  adoptSyncCode,
  clearSyncCode,
  getCurrentSyncCode,
  loadStoredSyncCode,
  onSyncCodeChange,
  rememberDeviceForSyncCode,
} from "./syncCode";
export { useCurrentSyncCode } from "./useCurrentSyncCode";
export { ensureSyncContext, TaskListSync, decryptTaskLists } from "./taskListSync";
export { getPageServices } from "./pageServices";
export type { PageServices } from "./pageServices";
export type { SyncEnv } from "./env";
export type { SyncDatabase } from "./database";
export { initializeApp } from "./initializeApp";
export type { InitializeAppOptions } from "./initializeApp";
export { OnlineProvider, useOnline, onlineMode, OnlineMode } from "./online";
export { fetchInterceptorScript, OFFLINE_ERROR_NAME, OFFLINE_ERROR_MESSAGE } from "./fetchInterceptorScript";
export { trackUserEvent, trackOfflineModeOnce } from "./userEvents";
export type { UserEventType } from "./userEvents";
export { syncState, useSyncState, SyncState } from "./syncState";
export type { SyncStatus, SyncStateValue } from "./syncState";
export { useTaskSync } from "./useTaskSync";
export type { TaskSyncOptions } from "./useTaskSync";
export { TaskSyncEngine, isNetworkFailure } from "./engine";
export { syncTasks } from "./pageServices";
export { DecryptingIndicator } from "./DecryptingIndicator";
export { mergeTasks, sortTasks } from "./taskMerge";
